#pragma once
// Unicode-aware helpers on UTF-8 text.
#include <string>
#include <string_view>

namespace velq {

// Full Unicode lower-case mapping ("TA\u212A" -> "tak"). Invalid bytes are replaced first.
std::string unicode_lower(std::string_view utf8);

// Unicode White_Space property.
bool is_white_space(char32_t c);

// `s` without White_Space characters at either end. Bytes that are not valid UTF-8 count as
// non-space. The view points into `s`.
std::string_view trim_white_space(std::string_view s);

}  // namespace velq
