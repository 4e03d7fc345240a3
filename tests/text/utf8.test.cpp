#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace velq {
namespace {

struct LossyCase {
  std::string in;
  std::string out;
};

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  const LossyCase cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xF0\x9F\x8E\xB5"},  // valid 2- and 4-byte
      {"a\xFF" "b", "a" + R + "b"},
      {"a\xF0\x9F\x8E", "a" + R},                 // truncated 4-byte: one replacement
      {"\xF0\x9F\x8E" "x", R + "x"},              // truncated, then ASCII
      {"\xC0\x80", R + R},                        // overlong lead: each byte alone
      {"\xE0\x80\x80", R + R + R},                // E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R},                // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},        // above U+10FFFF
      {"\xE2\x82", R},                            // truncated 3-byte at the end
      {"\xE2\x82" "A", R + "A"},
      {"\x80\x80", R + R},                        // stray continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf8Decode, GivesTheCodePointOrTheSubpartToReplace) {
  const struct {
    std::string in;
    char32_t code;
    std::size_t len;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9x", 0xE9, 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xF0\x9F\x8E\xB5", 0x1F3B5, 4},
      {"\xC3\x28", kNotUtf8, 1},         // the second byte is no continuation
      {"\xF0\x9F\x8E", kNotUtf8, 3},    // cut short
      {"\xED\xA0\x80", kNotUtf8, 1},    // surrogate
      {"\xF8\x88\x80\x80", kNotUtf8, 1},
  };
  for (const auto& c : cases) {
    const Utf8Char got = decode_utf8_at(c.in, 0);
    EXPECT_EQ(got.code, c.code) << testing::PrintToString(c.in);
    EXPECT_EQ(got.len, c.len) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace velq
