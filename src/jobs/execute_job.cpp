#include "jobs/execute_job.hpp"

#include <cstdlib>

#include "jobs/live_jobs.hpp"
#include "jobs/pipelines.hpp"
#include "text/files.hpp"
#include "text/paths.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "tools/deep_filter.hpp"
#include "tools/ffmpeg.hpp"
#include "tools/probe.hpp"

namespace velq {
namespace {

std::filesystem::path system_temp_dir() {
  // An empty TMPDIR would put work folders below whatever folder the app was started in.
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return t;
  return "/tmp";
}

// The input's length for the job's progress; none when the probe fails or gives nothing above 0,
// which only costs the percent. The probe is registered with the job, so a stop ends it.
// The input's first audio stream's rate goes to `sample_rate` when asked for.
std::optional<double> probe_for_job(JobControl& job, const std::filesystem::path& converter, const std::string& input,
                                    std::optional<unsigned>* sample_rate = nullptr) {
  if (job.stopped()) return std::nullopt;
  auto probed = catch_as_failure([&] {
    return probe_input(converter, input, [&](ChildHandle h) { job.register_program(std::move(h), ChildRole::Probe); });
  });
  job.unregister_program(ChildRole::Probe);
  if (!probed) return std::nullopt;
  if (sample_rate) *sample_rate = probed->sample_rate;
  if (probed->duration.ok() && probed->duration.value() > 0) return probed->duration.value();
  return std::nullopt;
}

// Convert and cut need the length for their percents only, not for their command.
bool probe_alongside(const Action& action) {
  return std::holds_alternative<Convert>(action) || std::holds_alternative<Cut>(action);
}

}  // namespace

const JobTools& default_job_tools() {
  static const JobTools tools{
      [] { return find_ffmpeg(); },
      [] { return deep_filter_command(); },
      system_temp_dir,
  };
  return tools;
}

Result<StemAndExt> stem_and_ext(const std::string& path) {
  const auto file = last_component(path);
  if (!file) return fail("Bad file name");
  const size_t dot = file->rfind('.');
  const bool has_ext = dot != std::string::npos && dot != 0;
  std::string stem(has_ext ? file->substr(0, dot) : *file);
  if (stem.empty() || !is_valid_utf8(stem)) return fail("Bad file name");
  std::string ext = "wav";
  if (has_ext) {
    const std::string_view raw = file->substr(dot + 1);
    if (is_valid_utf8(raw)) ext = unicode_lower(raw);
  }
  return StemAndExt{std::move(stem), std::move(ext)};
}

Result<PathList> execute_job(AppHandle& app, const std::string& id, const std::string& input,
                             const std::string& output_dir, const std::optional<std::string>& name_pattern,
                             const Action& action, const JobTools& tools) {
  // A fresh control per run: a stop that came before this run, or after an earlier one, is not its.
  LiveJob live(id);
  return execute_job(app, live.control(), input, output_dir, name_pattern, action, tools);
}

Result<PathList> execute_job(AppHandle& app, JobControl& control, const std::string& input,
                             const std::string& output_dir, const std::optional<std::string>& name_pattern,
                             const Action& action, const JobTools& tools) {
  PreparedJob job(control);
  job.input = input;
  job.output_dir = output_dir;
  job.pattern = name_pattern.value_or("");

  if (!is_regular_file_at(input)) return fail("Input file does not exist");

  // A relative folder would land below whatever folder the app was started in, and one that
  // begins with "-" would reach the converter as an option.
  if (output_dir.empty() || output_dir.front() != '/')
    return fail("Cannot use output folder \"" + output_dir + "\": it must be a full path");

  if (auto made = create_dir_all(output_dir); !made) return fail("Cannot create output folder: " + made.error());

  auto names = stem_and_ext(input);
  if (!names) return std::move(names).take_error();
  job.name = std::move(names->name);
  job.ext = std::move(names->ext);

  // A failed probe only costs the percent; it never fails the job.
  if (auto converter = tools.find_ffmpeg()) {
    bool alongside = false;
    if (probe_alongside(action)) {
      try {
        job.probed =
            std::async(std::launch::async, [&control, c = *converter, input] { return probe_for_job(control, c, input); })
                .share();
        alongside = true;
      } catch (const std::system_error&) {
        // No thread for it: probe first, as the other pipelines do.
      }
    }
    if (!alongside) job.duration = probe_for_job(control, *converter, input, &job.sample_rate);
  }

  auto result = std::visit(
      [&](const auto& a) -> Result<PathList> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, Convert>) return run_convert(app, job, a, tools);
        else if constexpr (std::is_same_v<A, Cut>) return run_cut(app, job, a, tools);
        else if constexpr (std::is_same_v<A, Enhance>) return run_enhance(app, job, a, tools);
        else if constexpr (std::is_same_v<A, Split>) return run_split(app, job, a, tools);
        else return run_denoise(app, job, a, tools);
      },
      action);
  // A pipeline that failed before its converter asked for the length leaves the probe running (or
  // starting), and the job would wait for it on its way out.
  if (job.probed.valid() && job.probed.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    control.kill_role(ChildRole::Probe);
  return result;
}

}  // namespace velq
