/*
 * Turns a prepared job into one output file. write_result opens a staging folder inside the output
 * folder and hands the caller's writer a hidden path named by the naming rules. After a successful
 * write it publishes the file under a name chosen again at that moment. run_to_file builds the
 * converter command and runs it with progress events. run_convert and run_cut each pass a writer
 * closure to write_single. wrote_no_audio lets a cut tell an empty result from a real one.
 */
#include "jobs/pipelines.hpp"

#include "jobs/ffmpeg_args.hpp"
#include "jobs/naming.hpp"
#include "jobs/runner.hpp"
#include "jobs/staging.hpp"
#include "text/unicode.hpp"
#include "tools/probe.hpp"

namespace velq {

Result<std::filesystem::path> write_result(const PreparedJob& job, std::string_view tool, std::string_view ext,
                                           const WriteStaged& write) {
  auto staging = Staging::open(job.output_dir);
  if (!staging) return std::move(staging).take_error();
  // Also handed to publish, so the final name can be chosen again if another file took this one
  // while the result was written.
  const auto choose = [&] { return output_path(job.output_dir, job.pattern, job.name, tool, std::nullopt, ext); };
  const auto name = choose().filename();
  // A failed write returns its error here, and nothing is published.
  if (auto w = write(staging->path_of(name)); !w) return std::move(w).take_error();
  return staging->publish(name, choose);
}

Result<PathList> write_single(const PreparedJob& job, std::string_view tool, std::string_view ext,
                              const WriteStaged& write) {
  auto written = write_result(job, tool, ext, write);
  if (!written) return std::move(written).take_error();
  return PathList{path_text(written.value())};
}

Result<RunReport> run_to_file(AppHandle& app, const PreparedJob& job, const std::filesystem::path& out,
                              const std::vector<std::string>& middle, const std::string& step,
                              const StepDuration& duration, const JobTools& tools) {
  auto cmd = ffmpeg_command(tools.find_ffmpeg());
  if (!cmd) return std::move(cmd).take_error();
  // Argument order: "-i", the input, the action's arguments, then the output path last.
  cmd->arg("-i").arg(job.input).add_args(middle).arg(out.string());
  return run_with_progress(duration, std::move(cmd).value(), app, job.control, "ffmpeg", step, out);
}

bool wrote_no_audio(const RunReport& report, const std::filesystem::path& out, const JobTools& tools) {
  // Nothing written leaves the converter's position at 0 (or N/A). Some muxers (ASF) report the
  // start of the last packet there, so a one-packet file also reads 0: its own length decides.
  if (!report.last_out_time_us || *report.last_out_time_us > 0) return false;
  const auto converter = tools.find_ffmpeg();
  if (!converter) return false;
  const auto length = catch_as_failure([&] { return probe_duration(*converter, out); });
  // A probe that throws, fails or measures 0 counts as no audio; only a positive length counts as
  // audio.
  return !(length && length->ok() && length->value() > 0);
}

Result<PathList> run_convert(AppHandle& app, const PreparedJob& job, const Convert& action, const JobTools& tools) {
  // A format of "MP3" becomes the extension "mp3" and selects the codec arguments.
  const std::string format = unicode_lower(action.format);
  // A format becomes the output's extension, so it must stay inside the file name.
  if (!is_plain_component(action.format) || !is_plain_component(format))
    return fail("Cannot convert to \"" + action.format + "\": not a file format");
  // The tool word is empty, so {tool} is dropped from the pattern together with one separator
  // beside it.
  return write_single(job, "", format, [&](const std::filesystem::path& out) -> Status {
    auto run = run_to_file(app, job, out, codec_args(format, action.bitrate), "Converting",
                           StepDuration([&job] { return job.wait_duration(); }), tools);
    if (!run) return std::move(run).take_error();
    return ok_status();
  });
}

Result<PathList> run_cut(AppHandle& app, const PreparedJob& job, const Cut& action, const JobTools& tools) {
  return write_single(job, "cut", job.ext, [&](const std::filesystem::path& out) -> Status {
    // Progress is measured against the span of the range, not the whole input.
    const StepDuration span = [&] { return range_span(action.start, action.end, job.wait_duration()); };
    // The cut keeps the input's own extension.
    auto run = run_to_file(app, job, out, range_args(action.start, action.end, job.ext), "Cutting", span, tools);
    if (!run) return std::move(run).take_error();
    // A range that starts at or after the end gives a file with a header and no samples.
    if (wrote_no_audio(run.value(), out, tools)) return fail("The cut is past the end of the file");
    return ok_status();
  });
}

}  // namespace velq
