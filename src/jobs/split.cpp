#include <algorithm>

#include "jobs/ffmpeg_args.hpp"
#include "jobs/naming.hpp"
#include "jobs/pipelines.hpp"
#include "jobs/runner.hpp"
#include "jobs/staging.hpp"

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

  auto staging = Staging::open(job.output_dir);
  if (!staging) return std::move(staging).take_error();
  const std::size_t total = points.size() + 1;
  // The parts stay hidden until the last one is written, so that the job's result appears whole.
  struct Part {
    std::size_t n;
    std::filesystem::path name;  // in the staging folder
  };
  std::vector<Part> finished;
  auto part_name = [&](std::size_t n) {
    return output_path(job.output_dir, pattern, job.name, "part" + std::to_string(n), n, job.ext);
  };
  auto publish_finished = [&]() -> Result<PathList> {
    PathList written;
    for (const auto& part : finished) {
      auto published = staging->publish(part.name, [&] { return part_name(part.n); });
      if (!published) return std::move(published).take_error();
      written.push_back(path_text(published.value()));
    }
    return written;
  };

  double start = 0;
  for (std::size_t n = 1; n <= total; ++n) {
    const std::string step = "Writing part " + std::to_string(n) + " of " + std::to_string(total);
    const std::optional<double> end = n <= points.size() ? std::optional<double>(points[n - 1]) : std::nullopt;
    const auto span = range_span(start, end, job.duration);
    const auto name = part_name(n).filename();
    const auto out = staging->path_of(name);

    auto run = run_to_file(app, job, out, range_args(start, end, job.ext), step, [span] { return span; }, tools);
    if (end) start = *end;
    if (!run) {
      // A stop takes back the whole job (nothing of it was shown yet); any other failure leaves
      // the finished parts for the user.
      if (run.error() != STOPPED_TEXT) (void)publish_finished();
      return std::move(run).take_error();
    }
    // A part that starts at or past the end, or between two points closer than one sample, holds
    // nothing: it is no part, so it is neither kept nor listed.
    if (wrote_no_audio(run.value(), out, tools)) {
      staging->discard(name);
      continue;
    }
    finished.push_back({n, name});
  }
  return publish_finished();
}

}  // namespace velq
