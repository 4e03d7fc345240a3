#include "shell/assets.hpp"

#include <brotli/decode.h>

namespace velq {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const EmbeddedAsset& a : assets)
    if (a.path == path) return &a;
  return nullptr;
}

Result<std::vector<std::uint8_t>> decompress(const EmbeddedAsset& asset) {
  // One spare byte: the decoder needs somewhere to write even for an empty file.
  std::vector<std::uint8_t> raw(asset.raw_size + 1);
  size_t raw_size = raw.size();
  if (BrotliDecoderDecompress(asset.size, asset.data, &raw_size, raw.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      raw_size != asset.raw_size)
    return fail("The page's data is damaged");
  raw.resize(raw_size);
  return raw;
}

}  // namespace velq
