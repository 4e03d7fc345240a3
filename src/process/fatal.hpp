#pragma once
#include <string_view>

namespace velq {
// Writes the message to standard error and aborts at once: for broken internal invariants and
// failed start-up steps, never for anything the page caused.
[[noreturn]] void fatal(std::string_view message);
}  // namespace velq
