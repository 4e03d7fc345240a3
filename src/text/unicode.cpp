#include "text/unicode.hpp"

#include <glib.h>

#include "text/utf8.hpp"

namespace velq {

std::string unicode_lower(std::string_view utf8) {
  const std::string valid = is_valid_utf8(utf8) ? std::string(utf8) : utf8_lossy(utf8);
  gchar* low = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(low);
  g_free(low);
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// Whether a White_Space character starts at s[i]; `len` receives its length when it does.
bool space_prefix(std::string_view s, std::size_t i, std::size_t& len) {
  const Utf8Char ch = decode_utf8_at(s, i);
  len = ch.len;
  return ch.code != kNotUtf8 && is_white_space(ch.code);
}

// Start of the character that ends at `end` (exclusive), stepping back over continuation bytes.
std::size_t char_start_before(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  int steps = 0;
  while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    --i;
    ++steps;
  }
  return i;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0, len = 0;
  while (begin < s.size() && space_prefix(s, begin, len)) begin += len;
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t start = char_start_before(s, end);
    if (start < begin || !space_prefix(s, start, len) || start + len != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace velq
