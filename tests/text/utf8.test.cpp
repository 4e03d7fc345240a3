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

}  // namespace
}  // namespace velq
