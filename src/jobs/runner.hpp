#pragma once
// Runs one external program for one step of a job, with progress events and stop handling.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/call.hpp"
#include "jobs/job_control.hpp"
#include "text/result.hpp"
#include "process/tool_command.hpp"

namespace velq {

// How many last output lines a failure text quotes.
inline constexpr std::size_t PROGRESS_TAIL_LINES = 20;

// Broadcasts "job-progress" with {"id":..,"step":..,"percent":42.0} (percent null when absent or
// not finite). Never fails.
void emit_progress(AppHandle& app, const std::string& id, const std::string& step, std::optional<double> percent);

// The JobProgress payload text emit_progress sends.
std::string job_progress_json(const std::string& id, const std::string& step, std::optional<double> percent);

// What a successful run reports beyond its success.
struct RunReport {
  // The output position of the program's last "out_time_us=" line, in microseconds: 0 when that
  // line held no number (the converter writes N/A before any audio), none without such a line.
  std::optional<double> last_out_time_us;
};

// Runs `command` to its end as the step `step` of `job`:
// - the job already stopped: STOPPED_TEXT, nothing emitted, nothing started;
// - first event: percent 0 with a duration, null without;
// - start failure: "{label} failed to start: {system text}";
// - the program is registered with the job while it runs, so a stop kills it; "out_time_us="
//   lines on stdout become whole percents of `duration` (seconds), sent when they change;
// - stopped when the output has ended: STOPPED_TEXT;
// - exit code 0: success; otherwise "{label} failed: ..." (failure_text).
// Whenever a started program does not succeed, `output_file` (the file this step writes) is
// removed, errors ignored: a stopped, killed or failed run leaves nothing that looks like a result.
Result<RunReport> run_with_progress(std::optional<double> duration, ToolCommand command, AppHandle& app,
                                    JobControl& job, const std::string& label, const std::string& step,
                                    const std::optional<std::filesystem::path>& output_file);

// The length of media a step will process, asked once the program has started: it may wait for
// the job's duration probe, which then runs beside the program. The program's output waits too.
using StepDuration = std::function<std::optional<double>()>;
// As above, with the step's length given by `duration`.
Result<RunReport> run_with_progress(const StepDuration& duration, ToolCommand command, AppHandle& app,
                                    JobControl& job, const std::string& label, const std::string& step,
                                    const std::optional<std::filesystem::path>& output_file);

// Runs a program of `job` that writes no file and reports on standard error (a measurement):
// no progress events; stops and failures as run_with_progress. Gives the whole standard error
// (lossy UTF-8) on success.
Result<std::string> run_for_report(ToolCommand command, JobControl& job, const std::string& label);

// "{label} failed: {tail}" from the collected lines: the error lines when one of them is not
// empty, else the output lines; their last PROGRESS_TAIL_LINES joined by "\n" and trimmed. A
// program ended by a signal reads "{label} failed: killed by signal 9 (Killed)", then a line
// break and the tail when there is one.
std::string failure_text(std::string_view label, const std::vector<std::string>& error_lines,
                         const std::vector<std::string>& output_lines, std::optional<int> signal = std::nullopt);

// "killed by signal 9 (Killed)": the signal's number and the system's description of it.
std::string signal_text(int signal);

}  // namespace velq
