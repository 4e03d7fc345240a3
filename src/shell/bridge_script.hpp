#pragma once
#include <string>

namespace velq {
// The script injected into the page before its own: defines the frozen global object through
// which the page calls commands and receives events. `key` authenticates its calls; `origin` is
// where they go; `file_base` is the loopback file server's address ("" when none runs).
std::string bridge_script(const std::string& key, const std::string& origin, const std::string& file_base);
}  // namespace velq
