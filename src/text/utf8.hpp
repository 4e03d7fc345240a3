#pragma once
// Bytes to UTF-8 text.
#include <string>
#include <string_view>

namespace velq {

// `bytes` with every invalid sequence replaced by U+FFFD, one per maximal subpart (the usual
// lossy decoding): "a\xF0\x9F\x98" -> "a\uFFFD", "\xC0\x80" -> "\uFFFD\uFFFD".
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace velq
