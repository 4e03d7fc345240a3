// The duration probe's reading of the converter's error output: any bytes (file names and tags
// come from outside) give a length or one of the probe's texts, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/utf8.hpp"
#include "tools/probe.hpp"

using namespace velq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  auto r = parse_duration(text);
  if (!r && r.error().empty()) std::abort();

  std::size_t pos = 0;
  std::size_t pieces = 0;
  while (next_duration_number(text, pos)) {
    // Every call consumes at least one piece: the walk always ends.
    if (++pieces > text.size() + 1) std::abort();
  }
  return 0;
}
