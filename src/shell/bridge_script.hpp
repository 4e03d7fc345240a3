#pragma once
#include <string>

namespace velq {
// The script injected into the page before its own: defines the frozen global object through
// which the page calls commands and facilities and receives events. `key` authenticates its calls.
std::string bridge_script(const std::string& key, const std::string& file_base);
}  // namespace velq
