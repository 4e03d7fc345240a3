#pragma once
// The page's files as the shell serves them: a table of brotli-compressed assets made at build time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "text/result.hpp"

namespace velq {

struct EmbeddedAsset {
  std::string_view path;  // URL path, such as "/index.html"
  std::string_view mime;
  const unsigned char* data;  // brotli stream
  std::size_t size;
  std::size_t raw_size;  // size once decompressed
};

// The asset served for a URL path ("/" means "/index.html"); null when the table has none.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// The asset's bytes as served; fails when the stored stream is damaged.
Result<std::vector<std::uint8_t>> decompress(const EmbeddedAsset& asset);

}  // namespace velq
