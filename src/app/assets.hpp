#pragma once
// The page's files, compiled into the program compressed with brotli (generated at build time).
#include <cstddef>
#include <span>
#include <string_view>

namespace velq {

struct EmbeddedAsset {
  std::string_view path;  // URL path, such as "/index.html"
  std::string_view mime;
  const unsigned char* data;  // brotli stream
  std::size_t size;
  std::size_t raw_size;  // size once decompressed
};

std::span<const EmbeddedAsset> embedded_assets();

}  // namespace velq
