#pragma once
// Unicode-aware helpers on UTF-8 text.
#include <cstddef>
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

// Unicode Default_Ignorable_Code_Point: characters that draw nothing of their own (zero-width
// spaces and joiners, direction marks, the byte order mark, variation selectors, tags).
bool is_default_ignorable(char32_t c);

// Whether `s` shows nothing: it holds only White_Space and default-ignorable characters, or
// nothing at all. Bytes that are not valid UTF-8 count as visible.
bool is_invisible(std::string_view s);

// Whether `s` can be cut before byte `i` without splitting a character: `i` is 0, the end, or
// not a UTF-8 continuation byte.
bool is_char_boundary(std::string_view s, std::size_t i);

// Whether the cut also keeps a character together with what is drawn with it: the character at
// `i` is no combining mark (variation selectors included) or zero-width joiner, and the one
// before is no zero-width joiner. Simpler than full grapheme clusters, enough for names.
bool is_cluster_boundary(std::string_view s, std::size_t i);

// The longest start of `s` of at most `max_bytes` bytes, cut at a cluster boundary when that
// leaves something, else at a character boundary; empty when not even one character fits.
std::string_view utf8_prefix_within(std::string_view s, std::size_t max_bytes);

}  // namespace velq
