/*
 * Checks last_component and is_external_address. last_component takes the final path piece after
 * dropping empty and "." pieces, and gives nothing when no piece is left or the last kept piece is
 * "..". is_external_address accepts only web, mail and telephone schemes, in any letter case.
 */
#include "text/paths.hpp"

#include <gtest/gtest.h>

namespace velq {
namespace {

TEST(LastComponent, SkipsEmptyAndDotPiecesAndRefusesParent) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"a/b.wav", "b.wav"}, {"b.wav", "b.wav"},   {"/x/y/", "y"},      {"x/y/./", "y"}, {"x//y", "y"},
      {"", std::nullopt},   {"/", std::nullopt},  {".", std::nullopt}, {"x/..", std::nullopt},
      {"x/../.", std::nullopt},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(last_component(path), name) << path;
}

TEST(ExternalAddress, WebMailAndTelephoneInAnyCase) {
  for (std::string_view uri : {"https://velquarion.app", "http://x", "HTTPS://X", "mailto:a@b", "tel:123"})
    EXPECT_TRUE(is_external_address(uri)) << uri;
  // A bare scheme name with no colon counts as not external, and so does any other scheme.
  for (std::string_view uri : {"file:///etc/passwd", "velq://localhost/", "javascript:alert(1)", "http", "", "ftp://x"})
    EXPECT_FALSE(is_external_address(uri)) << uri;
}

}  // namespace
}  // namespace velq
