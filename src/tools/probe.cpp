#include "tools/probe.hpp"

namespace velq {
Result<double> probe_duration(const std::filesystem::path&, const std::filesystem::path&) {
  return fail("not available yet");
}
Result<double> parse_duration(std::string_view) { return fail("not available yet"); }
std::optional<double> next_duration_number(std::string_view, std::size_t&) { return std::nullopt; }
}  // namespace velq
