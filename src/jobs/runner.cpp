#include "jobs/runner.hpp"

namespace velq {
void emit_progress(AppHandle&, const std::string&, const std::string&, std::optional<double>) {}
std::string job_progress_json(const std::string&, const std::string&, std::optional<double>) { return "{}"; }
Status run_with_progress(std::optional<double>, ToolCommand, AppHandle&, const std::string&, const std::string&,
                         const std::string&, const std::optional<std::filesystem::path>&) {
  return fail("not available yet");
}
std::optional<double> parse_progress_value(std::string_view) { return std::nullopt; }
std::string failure_text(std::string_view, const std::vector<std::string>&, const std::vector<std::string>&) {
  return "";
}
}  // namespace velq
