#pragma once
#include <string>

namespace velq {
// Opens an address in the desktop's default application for it; "" on success, else the reason.
// With VELQ_OPENER_LOG set (tests), the address is appended to that file instead of opened.
std::string open_in_default_app(const std::string& uri);
}  // namespace velq
