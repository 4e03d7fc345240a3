// The launcher's line splitter: whatever the chunking, the lines put back together are the bytes
// that came in, and every line but the last ends with its delimiter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "process/launcher.hpp"

using namespace velq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the chunk sizes the pipe reads would deliver.
  const std::size_t step = 1 + data[0] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  LineSplitter splitter;
  std::string joined;
  auto take = [&](std::string line) {
    if (line.empty()) std::abort();
    const char last = line.back();
    // A line ends at a "\n", or at a "\r" when the buffered bytes held no "\n".
    if (last != '\n' && last != '\r') std::abort();
    if (last == '\r' && line.find('\n') != std::string::npos) std::abort();
    joined += line;
  };
  for (std::size_t i = 0; i < bytes.size(); i += step) splitter.feed(bytes.substr(i, step), take);
  if (auto rest = splitter.finish()) joined += *rest;
  if (joined != bytes) std::abort();
  return 0;
}
