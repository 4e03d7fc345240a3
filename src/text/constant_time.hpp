#pragma once
#include <string_view>

namespace velq {
// Compares two secrets without an early exit, so the time taken does not tell how many leading
// characters of a guess were right. Only the lengths may leak.
bool equal_in_constant_time(std::string_view a, std::string_view b);
}  // namespace velq
