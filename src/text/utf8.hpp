#pragma once
// Bytes to UTF-8 text: the one decoder every reader of UTF-8 in the program uses.
#include <cstddef>
#include <string>
#include <string_view>

namespace velq {

// What stands at one place of a byte string: a character and its length in bytes, or, for bytes
// that are not UTF-8, kNotUtf8 and the length of the maximal subpart that one U+FFFD replaces.
struct Utf8Char {
  char32_t code;
  std::size_t len;
};
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;
Utf8Char decode_utf8_at(std::string_view bytes, std::size_t i);

// `bytes` with every invalid sequence replaced by U+FFFD, one per maximal subpart (the usual
// lossy decoding): "a\xF0\x9F\x98" -> "a\uFFFD", "\xC0\x80" -> "\uFFFD\uFFFD".
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace velq
