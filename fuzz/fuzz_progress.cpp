// The converter's progress lines ("out_time_us=…") and the failure text built from its last lines.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/runner.hpp"
#include "tools/float_text.hpp"

using namespace velq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto v = parse_decimal(text);

  // The event the page receives stays valid JSON whatever number the line held.
  const std::string payload = job_progress_json("id", "Converting", v);
  if (Json::parse(payload, nullptr, false).is_discarded()) std::abort();

  std::vector<std::string> errors, outputs;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      (i % 2 ? errors : outputs).emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::string failure = failure_text("ffmpeg", errors, outputs);
  if (!failure.starts_with("ffmpeg failed: ")) std::abort();
  return 0;
}
