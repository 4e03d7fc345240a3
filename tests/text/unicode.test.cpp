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

TEST(Utf8Prefix, CutsBetweenCharactersAndKeepsMarksWithTheirLetter) {
  const std::string e_acute = "e\xCC\x81";  // e and a combining acute accent
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},           // never half of a two-byte character
      {"x" + e_acute, 3, "x"},                             // not between the letter and its accent
      {"ab\xE2\x80\x8D" "c", 5, "a"},                    // not right after a zero-width joiner
      {"ab\xE2\x80\x8D" "c", 2, "a"},                    // nor right before one
      {e_acute + "\xCC\x81\xCC\x81", 5, e_acute + "\xCC\x81"},  // no other cut: between the marks
      {"\xF0\x9F\x8E\xB5", 3, ""},                      // not even one character fits
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix_within(c.in, c.max), c.out) << testing::PrintToString(c.in);
}

TEST(Invisible, SpacesAndDefaultIgnorableCharacters) {
  EXPECT_TRUE(is_invisible(""));
  EXPECT_TRUE(is_invisible(" \xC2\xA0\xE2\x80\x8B\xEF\xBB\xBF\xE2\x80\x8F\xC2\xAD"));  // NBSP ZWSP BOM RLM SHY
  EXPECT_FALSE(is_invisible("\xE2\x80\x8Bx"));
  EXPECT_FALSE(is_invisible("\x01"));
  EXPECT_TRUE(is_default_ignorable(0xE0001));
  EXPECT_FALSE(is_default_ignorable(0x20));
}

}  // namespace
}  // namespace velq
