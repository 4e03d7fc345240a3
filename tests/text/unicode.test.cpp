#include "text/unicode.hpp"

#include <gtest/gtest.h>

namespace velq {
namespace {

TEST(UnicodeLower, FullMapping) {
  EXPECT_EQ(unicode_lower("MP3"), "mp3");
  EXPECT_EQ(unicode_lower("TA\xE2\x84\xAA"), "tak");  // Kelvin sign
  EXPECT_EQ(unicode_lower("\xC3\x84" "B"), "\xC3\xA4" "b");
  EXPECT_EQ(unicode_lower("wav"), "wav");
  EXPECT_EQ(unicode_lower("A\xFF"), "a\xEF\xBF\xBD");  // invalid bytes replaced, not passed to GLib
}

TEST(WhiteSpaceTrim, UnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" a b ", "a b"},
      {"\t\r\nline\r\n", "line"},
      {"\xC2\xA0x\xC2\xA0", "x"},                  // no-break space
      {"\xE3\x80\x80x\xE2\x80\xA8", "x"},          // ideographic space, line separator
      {"\xC2\x85x\x0B\x0C", "x"},                  // next line, vertical tab, form feed
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // zero width space is not White_Space
      {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},          // Mongolian vowel separator neither
      {"\xFF ", "\xFF"},                           // invalid bytes are kept
      {" \xE2\x80", "\xE2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << testing::PrintToString(c.in);
  EXPECT_TRUE(is_white_space(0x1680));
  EXPECT_TRUE(is_white_space(0x202F));
  EXPECT_FALSE(is_white_space(0x200B));
}

}  // namespace
}  // namespace velq
