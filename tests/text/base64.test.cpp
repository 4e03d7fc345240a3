/*
 * Checks that base64_encode and base64_decode agree on each pair in a table. It also checks that
 * decoding skips CR and LF between groups, and that damaged text fails with one fixed message.
 */
#include "text/base64.hpp"

#include <gtest/gtest.h>

namespace velq {
namespace {

TEST(Base64, EncodesRfc4648AndReadsItBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"}};
  for (const auto& [raw, text] : cases) {
    EXPECT_EQ(base64_encode(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()), text);
    EXPECT_EQ(base64_decode(text).value(), raw) << text;
  }
  // 512 bytes make 170 full groups of three plus one padded group for the last two bytes, so 171 ×
  // 4 = 684 characters; the exact count shows that no line breaks are inserted.
  std::vector<std::uint8_t> many(512, 0);
  EXPECT_EQ(base64_encode(many.data(), many.size()).size(), 684u);
}

TEST(Base64, DecodeSkipsLineBreaksAndRefusesDamage) {
  EXPECT_EQ(base64_decode("Zm9v\r\nYmFy\n").value(), "foobar");
  for (std::string_view bad : {"%%%", "Zm9", "Zm9v YmFy", "Zg==Zg==", "Z===", "Zm9v!A==", "Zm=v"})
    EXPECT_EQ(base64_decode(bad).error(), "not valid base64") << bad;
}

}  // namespace
}  // namespace velq
