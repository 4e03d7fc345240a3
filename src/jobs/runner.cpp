#include "jobs/runner.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <system_error>
#include <type_traits>
#include <variant>

#include "ipc/args.hpp"
#include "process/launcher.hpp"
#include "text/files.hpp"
#include "text/number.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "tools/float_text.hpp"

namespace velq {
namespace {

constexpr std::string_view kProgressKey = "out_time_us=";

// Keeps only what a failure text can quote: the last PROGRESS_TAIL_LINES entries, and whether any
// entry ever was non-empty.
struct Tail {
  std::deque<std::string> lines;
  bool any_non_empty = false;

  void add(std::string line) {
    if (!line.empty()) any_non_empty = true;
    lines.push_back(std::move(line));
    if (lines.size() > PROGRESS_TAIL_LINES) lines.pop_front();
  }
};

std::string joined_tail(const std::deque<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return std::string(trim_white_space(out));
}

std::string failure_from(std::string_view label, const Tail& errors, const Tail& outputs,
                         std::optional<int> signal) {
  const Tail& source = errors.any_non_empty ? errors : outputs;
  std::string tail = joined_tail(source.lines);
  std::string text = std::string(label) + " failed: ";
  if (!signal) return text + tail;
  // The signal comes first: it is why the program ended; its own last words follow.
  text += signal_text(*signal);
  if (!tail.empty()) text += "\n" + tail;
  return text;
}

// How a registered program ended.
struct Ended {
  std::optional<std::int32_t> code;
  std::optional<std::int32_t> signal;
};

// Starts the command and keeps it registered with the job while it runs. Standard-output lines go to
// `on_output`, standard-error lines to `on_error`, both decoded and trimmed; a read or wait error
// goes to `on_error` as it is.
// `on_start` runs once the program is registered, or after a failed start, before any event.
template <class Start, class Out, class Err>
Result<Ended> run_registered(ToolCommand command, JobControl& job, const std::string& label, Start&& on_start,
                             Out&& on_output, Err&& on_error) {
  auto started = start_child(std::move(command));
  if (!started) {
    on_start();
    return fail(label + " failed to start: " + started.error());
  }
  ChildEvents events = std::move(started->events);
  // Killed at once when the job was stopped since the caller's check.
  job.register_program(std::move(started->handle));
  on_start();

  Ended ended;
  while (auto ev = events.next()) {
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, StderrLine>) {
            on_error(std::string(trim_white_space(utf8_lossy(e.bytes))));
          } else if constexpr (std::is_same_v<E, StdoutLine>) {
            const std::string decoded = utf8_lossy(e.bytes);
            on_output(trim_white_space(decoded));
          } else if constexpr (std::is_same_v<E, ErrorText>) {
            on_error(e.text);
          } else {
            ended.code = e.code;
            ended.signal = e.signal;
          }
        },
        *ev);
  }
  job.unregister_program();
  return ended;
}

}  // namespace

std::string job_progress_json(const std::string& id, const std::string& step, std::optional<double> percent) {
  std::string out = "{\"id\":" + json_string(id) + ",\"step\":" + json_string(step) + ",\"percent\":";
  out += percent ? json_number(*percent) : "null";  // json_number writes null for non-finite
  out += '}';
  return out;
}

void emit_progress(AppHandle& app, const std::string& id, const std::string& step, std::optional<double> percent) {
  try {
    app.emit("job-progress", job_progress_json(id, step, percent));
  } catch (...) {
    // A failed broadcast must not end the job.
  }
}

std::string signal_text(int signal) {
  const char* name = ::sigdescr_np(signal);
  return "killed by signal " + std::to_string(signal) + " (" + (name ? name : "unknown signal") + ")";
}

std::string failure_text(std::string_view label, const std::vector<std::string>& error_lines,
                         const std::vector<std::string>& output_lines, std::optional<int> signal) {
  Tail errors, outputs;
  for (const auto& l : error_lines) errors.add(l);
  for (const auto& l : output_lines) outputs.add(l);
  return failure_from(label, errors, outputs, signal);
}

Result<RunReport> run_with_progress(std::optional<double> duration, ToolCommand command, AppHandle& app,
                                    JobControl& job, const std::string& label, const std::string& step,
                                    const std::optional<std::filesystem::path>& output_file) {
  return run_with_progress([duration] { return duration; }, std::move(command), app, job, label, step, output_file);
}

Result<RunReport> run_with_progress(const StepDuration& step_duration, ToolCommand command, AppHandle& app,
                                    JobControl& job, const std::string& label, const std::string& step,
                                    const std::optional<std::filesystem::path>& output_file) {
  if (job.stopped()) return stopped_failure();
  const std::string& id = job.id();

  Tail errors, outputs;
  RunReport report;
  double last_percent = -1;
  std::optional<double> duration;
  // The first event still leads, also when the start failed; its percent needs the length.
  auto announce = [&] {
    duration = step_duration();
    emit_progress(app, id, step, duration ? std::optional<double>(0.0) : std::nullopt);
  };
  auto keep_error = [&](std::string line) { errors.add(std::move(line)); };
  auto ended = run_registered(std::move(command), job, label, announce, [&](std::string_view line) {
    if (line.empty()) return;
    if (line.substr(0, kProgressKey.size()) == kProgressKey) {
      const auto v = parse_decimal(line.substr(kProgressKey.size()));
      report.last_out_time_us = v.value_or(0.0);
      if (!duration || !v) return;
      double ratio = *v / 1000000.0 / *duration * 100.0;
      // std::clamp would keep a NaN; this turns it into 0.
      ratio = ratio > 100.0 ? 100.0 : (ratio >= 0.0 ? ratio : 0.0);
      const double percent = std::floor(ratio);
      if (percent != last_percent) {
        last_percent = percent;
        emit_progress(app, id, step, percent);
      }
      return;
    }
    if (line.find('=') != std::string_view::npos) return;
    outputs.add(std::string(line));
  }, keep_error);
  if (!ended) return std::move(ended).take_error();

  const bool stopped = job.stopped();
  const bool succeeded = !stopped && ended->code && *ended->code == 0;
  if (!succeeded && output_file) remove_file_quietly(*output_file);
  if (stopped) return stopped_failure();
  if (succeeded) return report;
  return fail(failure_from(label, errors, outputs, ended->signal));
}

Result<std::string> run_for_report(ToolCommand command, JobControl& job, const std::string& label) {
  if (job.stopped()) return stopped_failure();
  Tail errors, outputs;
  std::string report;
  auto ended = run_registered(
      std::move(command), job, label, [] {},
      [&](std::string_view line) {
        if (!line.empty() && line.find('=') == std::string_view::npos) outputs.add(std::string(line));
      },
      [&](std::string line) {
        // The report can be longer than a failure text's tail, so every line is kept for it.
        report += line;
        report += '\n';
        errors.add(std::move(line));
      });
  if (!ended) return std::move(ended).take_error();
  if (job.stopped()) return stopped_failure();
  if (ended->code && *ended->code == 0) return report;
  return fail(failure_from(label, errors, outputs, ended->signal));
}

}  // namespace velq
