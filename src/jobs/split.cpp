#include <algorithm>

#include "jobs/ffmpeg_args.hpp"
#include "jobs/naming.hpp"
#include "jobs/pipelines.hpp"
#include "jobs/runner.hpp"

namespace velq {

std::string part_pattern(const std::string& pattern) {
  std::string p = is_blank(pattern) ? std::string(DEFAULT_NAME_PATTERN) : pattern;
  if (p.find(NUMBER_TOKEN) == std::string::npos && p.find(TOOL_TOKEN) == std::string::npos)
    p += "-" + std::string(NUMBER_TOKEN);
  return p;
}

std::vector<double> clean_split_points(const std::vector<double>& points) {
  std::vector<double> kept;
  for (double p : points)
    if (p > 0) kept.push_back(p);  // also drops NaN
  std::stable_sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

Result<PathList> run_split(AppHandle& app, const PreparedJob& job, const Split& action, const JobTools& tools) {
  const std::string pattern = part_pattern(job.pattern);
  const std::vector<double> points = clean_split_points(action.points);
  if (points.empty()) return fail("Add at least one split point");

  const std::size_t total = points.size() + 1;
  double start = 0;
  PathList written;
  std::vector<std::filesystem::path> written_paths;
  for (std::size_t n = 1; n <= total; ++n) {
    const std::string step = "Writing part " + std::to_string(n) + " of " + std::to_string(total);
    const std::optional<double> end = n <= points.size() ? std::optional<double>(points[n - 1]) : std::nullopt;
    const auto span = range_span(start, end, job.duration);
    const std::string tool = "part" + std::to_string(n);
    const auto out = output_path(job.output_dir, pattern, job.name, tool, n, job.ext);

    auto run = run_to_file(app, job, out, range_args(start, end, job.ext), step, [span] { return span; }, tools);
    if (end) start = *end;
    if (!run) {
      // A stop takes back the whole job; any other failure leaves the finished parts for the user.
      if (run.error() == "Stopped")
        for (const auto& p : written_paths) remove_file_quietly(p);
      return std::move(run).take_error();
    }
    // A part that starts at or past the end, or between two points closer than one sample, holds
    // nothing: it is no part, so it is neither kept nor listed.
    if (wrote_no_audio(run.value(), out, tools)) {
      remove_file_quietly(out);
      continue;
    }
    written.push_back(path_text(out));
    written_paths.push_back(out);
  }
  return written;
}

}  // namespace velq
