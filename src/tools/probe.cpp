#include "tools/probe.hpp"

namespace velq {
Result<double> probe_duration(const std::filesystem::path&, const std::filesystem::path&) {
  return fail("not available yet");
}
}  // namespace velq
