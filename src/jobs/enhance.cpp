#include <algorithm>
#include <cmath>

#include "jobs/ffmpeg_args.hpp"
#include "jobs/pipelines.hpp"
#include "jobs/runner.hpp"
#include "tools/float_text.hpp"

namespace velq {
namespace {

// Used when the probe's report named no rate: every encoder of the codec table takes it.
constexpr unsigned FALLBACK_SAMPLE_RATE = 48000;

// The quoted value after `"key" :` in the loudness filter's JSON block.
std::optional<double> json_field(std::string_view report, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  // The block is printed last; anything above it (the input's own metadata) must not count.
  const std::size_t at = report.rfind(quoted);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = report.substr(at + quoted.size());
  const std::size_t open = rest.find('"');
  if (open == std::string_view::npos || rest.substr(0, open).find(':') == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(open + 1);
  const std::size_t close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  return parse_decimal(rest.substr(0, close));
}

// Measures the clip, then gives the gain that brings it to the target.
Result<double> measure_gain(const PreparedJob& job, double target_lufs, const JobTools& tools) {
  auto cmd = loudness_measure_command(tools.find_ffmpeg(), job.input, target_lufs);
  if (!cmd) return std::move(cmd).take_error();
  auto report = run_for_report(std::move(cmd).value(), job.control, "ffmpeg");
  if (!report) return std::move(report).take_error();
  const auto measured = parse_loudness_report(report.value());
  if (!measured) return fail("Could not measure the loudness of the file");
  return short_clip_gain(target_lufs, *measured);
}

}  // namespace

std::optional<Loudness> parse_loudness_report(std::string_view report) {
  const auto integrated = json_field(report, "input_i");
  const auto true_peak = json_field(report, "input_tp");
  if (!integrated || !true_peak) return std::nullopt;
  return Loudness{*integrated, *true_peak};
}

double short_clip_gain(double target_lufs, const Loudness& measured) {
  if (!std::isfinite(measured.integrated)) return 0;
  double gain = target_lufs - measured.integrated;
  if (std::isfinite(measured.true_peak)) gain = std::min(gain, ENHANCE_TRUE_PEAK - measured.true_peak);
  return gain;
}

Result<PathList> run_enhance(AppHandle& app, const PreparedJob& job, const Enhance& action, const JobTools& tools) {
  std::string filter;
  if (job.duration && *job.duration < SHORT_CLIP_SECONDS) {
    // A fixed gain keeps the input's rate by itself.
    auto gain = measure_gain(job, action.target_lufs, tools);
    if (!gain) return std::move(gain).take_error();
    filter = gain_filter(gain.value());
  } else {
    filter = enhance_filter(action.target_lufs, job.sample_rate.value_or(FALLBACK_SAMPLE_RATE));
  }
  std::vector<std::string> middle{"-af", filter};
  const auto codec = codec_args(job.ext, std::nullopt);
  middle.insert(middle.end(), codec.begin(), codec.end());
  return write_single(job, "enhanced", job.ext, [&](const std::filesystem::path& out) -> Status {
    auto run = run_to_file(app, job, out, middle, "Enhancing", StepDuration([&job] { return job.duration; }), tools);
    if (!run) return std::move(run).take_error();
    return ok_status();
  });
}

}  // namespace velq
