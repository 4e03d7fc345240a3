#pragma once
// Standard base64 (RFC 4648 alphabet, padded), by GLib.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/result.hpp"

namespace velq {

// No line breaks in the text.
std::string base64_encode(const std::uint8_t* data, std::size_t size);

// Line breaks ("\n", "\r") are skipped; any other byte outside the alphabet, padding anywhere but
// at the end, or a length that does not come out in whole groups fails with "not valid base64".
Result<std::string> base64_decode(std::string_view text);

}  // namespace velq
