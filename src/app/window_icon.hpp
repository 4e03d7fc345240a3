#pragma once
#include <cstdint>
#include <span>

namespace velq {
// The 32 x 32 window icon as 8-bit RGBA samples (4,096 bytes), made from icons/icon.svg.
std::span<const std::uint8_t> window_icon_rgba();
}  // namespace velq
