/*
 * Checks find_asset and decompress on a hand-built table whose entries are Brotli-compressed at
 * run time. Lookup maps all three root forms to /index.html and otherwise matches paths exactly,
 * case included. decompress must restore the page, return an empty result for an empty asset, and
 * reject data that is cut short or whose stored size disagrees with the real one.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velq;

namespace {
std::vector<unsigned char> compress(const std::string& text) {
  // Sizes the buffer to the encoder's bound plus spare room. size goes in as the room available,
  // comes back as the bytes written, and out is trimmed to it.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}
}  // namespace

TEST(Assets, FindsByPathAndServesTheDecompressedBytes) {
  const std::string page = "<!doctype html><div id=root></div>";
  const auto packed = compress(page);
  const auto empty = compress("");
  // Going by the cases, each entry holds a path, a content type, the compressed bytes, their count
  // and the expected decompressed size.
  const EmbeddedAsset table[] = {
      {"/index.html", "text/html", packed.data(), packed.size(), page.size()},
      {"/assets/empty.css", "text/css", empty.data(), empty.size(), 0},
      {"/assets/broken.js", "text/javascript", packed.data(), packed.size() / 2, page.size()},
      {"/assets/wrong-size.js", "text/javascript", packed.data(), packed.size(), page.size() - 1},
  };
  for (const char* root : {"", "/", "/index.html"}) {
    const EmbeddedAsset* a = find_asset(table, root);
    ASSERT_NE(a, nullptr) << root;
    auto bytes = decompress(*a);
    ASSERT_TRUE(bytes) << root;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), page);
  }
  EXPECT_EQ(find_asset(table, "/missing.js"), nullptr);
  EXPECT_EQ(find_asset(table, "/INDEX.html"), nullptr);

  auto nothing = decompress(*find_asset(table, "/assets/empty.css"));
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());
  for (const char* damaged : {"/assets/broken.js", "/assets/wrong-size.js"}) {
    auto bytes = decompress(*find_asset(table, damaged));
    ASSERT_FALSE(bytes) << damaged;
    EXPECT_EQ(bytes.error(), "The page's data is damaged");
  }
}
