/*
 * Decodes one character at a byte offset under the strict UTF-8 rules, and builds the lossy
 * conversion and the validity check as loops over that decoder. Every result has a length of at
 * least one, so both loops always advance and end. The decoder reads s[i], so i must be below the
 * size.
 */
#include "text/utf8.hpp"

namespace velq {

Utf8Char decode_utf8_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  std::size_t need;
  char32_t code;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, code = c & 0x0F;
    // E0 needs A0 or above next, which rejects overlong forms: "\xE0\x80" becomes two replacements
    // of one byte each.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, code = c & 0x07;
    // F0 from 90 rejects overlong four-byte forms; F4 up to 8F keeps code points at or below
    // U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {kNotUtf8, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {kNotUtf8, k};
    const unsigned char x = b(i + k);
    if (k == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) return {kNotUtf8, k};
    // E2 82 AC: 0x02, then 0x82, then 0x20AC.
    code = (code << 6) | (x & 0x3F);
  }
  return {code, need + 1};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char ch = decode_utf8_at(bytes, i);
    if (ch.code == kNotUtf8) out += "\xEF\xBF\xBD";
    else out.append(bytes.substr(i, ch.len));
    i += ch.len;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char ch = decode_utf8_at(bytes, i);
    if (ch.code == kNotUtf8) return false;
    i += ch.len;
  }
  return true;
}

}  // namespace velq
