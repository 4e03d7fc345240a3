/*
 * Unicode tests and cuts on UTF-8 bytes, built on decode_utf8_at, which gives a code point with
 * its length, or kNotUtf8. The property tests are written out as ranges. Trimming and the
 * invisibility check step through the text character by character, and utf8_prefix_within combines
 * is_char_boundary with is_cluster_boundary to back off from a byte limit.
 */
#include "text/unicode.hpp"

#include <glib.h>

#include "text/utf8.hpp"

namespace velq {

std::string unicode_lower(std::string_view utf8) {
  // g_utf8_strdown expects valid UTF-8, so invalid bytes are replaced before the call.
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

bool is_default_ignorable(char32_t c) {
  return c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
         (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
         c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool is_invisible(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char ch = decode_utf8_at(s, i);
    if (ch.code == kNotUtf8 || !(is_white_space(ch.code) || is_default_ignorable(ch.code))) return false;
    i += ch.len;
  }
  return true;
}

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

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
  // No more than three continuation bytes are crossed, the most one UTF-8 character carries, so a
  // run of stray continuation bytes cannot pull the start further back.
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
    // Stops at a character that is not space, or when the start found by stepping back decodes to
    // a length that does not reach `end`, as stray continuation bytes do.
    if (start < begin || !space_prefix(s, start, len) || start + len != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_char_boundary(std::string_view s, std::size_t i) {
  return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

bool is_cluster_boundary(std::string_view s, std::size_t i) {
  if (!is_char_boundary(s, i)) return false;
  if (i == 0 || i >= s.size()) return true;
  const char32_t next = decode_utf8_at(s, i).code;
  // A combining mark or zero-width joiner after the cut belongs with the character before it.
  if (next == kZeroWidthJoiner || (next != kNotUtf8 && g_unichar_ismark(next))) return false;
  return decode_utf8_at(s, char_start_before(s, i)).code != kZeroWidthJoiner;
}

std::string_view utf8_prefix_within(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t char_cut = 0;
  for (std::size_t i = max_bytes; i > 0; --i) {
    if (!is_char_boundary(s, i)) continue;
    if (is_cluster_boundary(s, i)) return s.substr(0, i);
    // Keeps the highest character boundary as the fallback: "e" followed by U+0301 with a limit of
    // 2 has no cluster boundary above 0, so the result is "e".
    if (char_cut == 0) char_cut = i;
  }
  return s.substr(0, char_cut);
}

}  // namespace velq
