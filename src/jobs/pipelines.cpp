#include "jobs/pipelines.hpp"

#include "jobs/ffmpeg_args.hpp"
#include "jobs/naming.hpp"
#include "jobs/runner.hpp"
#include "text/unicode.hpp"

namespace velq {
namespace {

// One converter run that writes one output file: the shared tail of convert, cut and enhance.
Result<PathList> run_single(AppHandle& app, const PreparedJob& job, const std::filesystem::path& out,
                            const std::vector<std::string>& middle, const std::string& step,
                            const StepDuration& duration, const JobTools& tools) {
  auto cmd = ffmpeg_command(tools.find_ffmpeg());
  if (!cmd) return std::move(cmd).take_error();
  cmd->arg("-i").arg(job.input).add_args(middle).arg(out.string());
  auto run = run_with_progress(duration, std::move(cmd).value(), app, job.id, "ffmpeg", step, out);
  if (!run) return std::move(run).take_error();
  return PathList{path_text(out)};
}

Result<PathList> run_single(AppHandle& app, const PreparedJob& job, const std::filesystem::path& out,
                            const std::vector<std::string>& middle, const std::string& step,
                            std::optional<double> duration, const JobTools& tools) {
  return run_single(app, job, out, middle, step, StepDuration([duration] { return duration; }), tools);
}

// A format becomes the output's extension, so it must stay inside the file name.
bool is_plain_extension(const std::string& ext) {
  return !ext.empty() && ext != "." && ext != ".." && ext.find('/') == std::string::npos &&
         ext.find('\0') == std::string::npos;
}

}  // namespace

Result<PathList> run_convert(AppHandle& app, const PreparedJob& job, const Convert& action, const JobTools& tools) {
  const std::string format = unicode_lower(action.format);
  if (!is_plain_extension(action.format) || !is_plain_extension(format)) return fail("Cannot convert to \"" + action.format + "\": not a file format");
  const auto out = output_path(job.output_dir, job.pattern, job.name, "", std::nullopt, format);
  return run_single(app, job, out, codec_args(format, action.bitrate), "Converting",
                    StepDuration([&job] { return job.wait_duration(); }), tools);
}

Result<PathList> run_cut(AppHandle& app, const PreparedJob& job, const Cut& action, const JobTools& tools) {
  const auto out = output_path(job.output_dir, job.pattern, job.name, "cut", std::nullopt, job.ext);
  std::vector<std::string> middle{"-ss", seconds_text(action.start)};
  if (action.end) middle.insert(middle.end(), {"-to", seconds_text(*action.end)});
  const auto codec = codec_args(job.ext, std::nullopt);
  middle.insert(middle.end(), codec.begin(), codec.end());
  const StepDuration span = [&] { return range_span(action.start, action.end, job.wait_duration()); };
  return run_single(app, job, out, middle, "Cutting", span, tools);
}

Result<PathList> run_enhance(AppHandle& app, const PreparedJob& job, const Enhance& action, const JobTools& tools) {
  const auto out = output_path(job.output_dir, job.pattern, job.name, "enhanced", std::nullopt, job.ext);
  std::vector<std::string> middle{"-af", enhance_filter(action.target_lufs)};
  const auto codec = codec_args(job.ext, std::nullopt);
  middle.insert(middle.end(), codec.begin(), codec.end());
  return run_single(app, job, out, middle, "Enhancing", job.duration, tools);
}

}  // namespace velq
