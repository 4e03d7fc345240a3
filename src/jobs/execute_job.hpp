#pragma once
// The job runner: turns one run_job request into output files. A common start (input check,
// output folder, stem and extension, duration probe) and then one pipeline per action kind.
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ipc/call.hpp"
#include "jobs/action.hpp"
#include "jobs/job_control.hpp"
#include "text/result.hpp"
#include "process/tool_command.hpp"

namespace velq {

// Where a job finds its external programs and its temporary folder. The defaults look at the
// executable's folder, the system and the environment; tests put their own in.
struct JobTools {
  std::function<std::optional<std::filesystem::path>()> find_ffmpeg;
  std::function<Result<ToolCommand>()> deep_filter_command;
  // The system temporary folder: TMPDIR when set, else /tmp.
  std::function<std::filesystem::path()> temp_dir;
};
const JobTools& default_job_tools();

// What the common start of a job yields; every pipeline reads it.
struct PreparedJob {
  explicit PreparedJob(JobControl& job) : control(job) {}

  JobControl& control;  // the job's id and its stop
  std::string input;
  std::string output_dir;
  std::string pattern;  // namePattern, or "" when absent; untrimmed
  std::string name;     // the input's file stem, case kept
  std::string ext;      // the input's extension, lower-cased; "wav" when it has none
  std::optional<double> duration;  // present only when the probe gave a value above 0
  // Convert and cut build their command without the length, so their converter starts while the
  // probe still runs: `duration` stays empty and this gives the probe's answer (same rule) once
  // it has ended.
  std::shared_future<std::optional<double>> probed;

  // The probed length, waiting for the probe when it runs beside the converter.
  std::optional<double> wait_duration() const { return probed.valid() ? probed.get() : duration; }
  std::optional<unsigned> sample_rate;  // of the input's first audio stream, when the probe read it
};

using PathList = std::vector<std::string>;

// Runs one job to its end under `id`, a live job from start to end (so stop_job and the app's end
// reach it): the written paths (lossy UTF-8 texts, in the order written) or one failure text
// (STOPPED_TEXT when the job was stopped).
Result<PathList> execute_job(AppHandle& app, const std::string& id, const std::string& input,
                             const std::string& output_dir, const std::optional<std::string>& name_pattern,
                             const Action& action, const JobTools& tools = default_job_tools());
// The same under a control of the caller's.
Result<PathList> execute_job(AppHandle& app, JobControl& control, const std::string& input,
                             const std::string& output_dir, const std::optional<std::string>& name_pattern,
                             const Action& action, const JobTools& tools = default_job_tools());

// The file stem and lower-cased extension of a path text, as the common start takes them:
// no stem (or one that is not UTF-8) is an error "Bad file name"; no extension gives "wav".
struct StemAndExt {
  std::string name;
  std::string ext;
};
Result<StemAndExt> stem_and_ext(const std::string& path);

}  // namespace velq
