#include "jobs/runner.hpp"

#include <cmath>
#include <deque>
#include <system_error>
#include <type_traits>
#include <variant>

#include "bridge/args.hpp"
#include "jobs/registries.hpp"
#include "platform/sys/launcher.hpp"
#include "platform/sys/runtime.hpp"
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

std::string failure_from(std::string_view label, const Tail& errors, const Tail& outputs) {
  const Tail& source = errors.any_non_empty ? errors : outputs;
  return std::string(label) + " failed: " + joined_tail(source.lines);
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

std::optional<double> parse_progress_value(std::string_view text) { return parse_decimal(text); }

std::string failure_text(std::string_view label, const std::vector<std::string>& error_lines,
                         const std::vector<std::string>& output_lines) {
  Tail errors, outputs;
  for (const auto& l : error_lines) errors.add(l);
  for (const auto& l : output_lines) outputs.add(l);
  return failure_from(label, errors, outputs);
}

Status run_with_progress(std::optional<double> duration, ToolCommand command, AppHandle& app, const std::string& id,
                         const std::string& label, const std::string& step,
                         const std::optional<std::filesystem::path>& delete_on_stop) {
  return run_with_progress([duration] { return duration; }, std::move(command), app, id, label, step,
                           delete_on_stop);
}

Status run_with_progress(const StepDuration& step_duration, ToolCommand command, AppHandle& app, const std::string& id,
                         const std::string& label, const std::string& step,
                         const std::optional<std::filesystem::path>& delete_on_stop) {
  if (is_cancelled(id)) return fail("Stopped");

  auto started = start_child(std::move(command));
  std::optional<ChildEvents> events;
  if (started) {
    events.emplace(std::move(started->events));
    register_running(id, std::move(started->handle));
    // A stop between the check above and the registration found nothing to kill.
    if (is_cancelled(id)) take_and_kill(id);
  }
  // The first event still leads, also when the start failed; its percent needs the length.
  const std::optional<double> duration = step_duration();
  emit_progress(app, id, step, duration ? std::optional<double>(0.0) : std::nullopt);
  if (!started) return fail(label + " failed to start: " + started.error());

  Tail errors, outputs;
  std::optional<std::int32_t> exit_code;
  double last_percent = -1;

  while (auto ev = events->next()) {
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, StderrLine>) {
            errors.add(std::string(trim_white_space(utf8_lossy(e.bytes))));
          } else if constexpr (std::is_same_v<E, StdoutLine>) {
            const std::string decoded = utf8_lossy(e.bytes);
            const std::string_view line = trim_white_space(decoded);
            if (line.empty()) return;
            if (line.substr(0, kProgressKey.size()) == kProgressKey) {
              if (!duration) return;
              const auto v = parse_progress_value(line.substr(kProgressKey.size()));
              if (!v) return;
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
          } else if constexpr (std::is_same_v<E, ErrorText>) {
            errors.add(e.text);
          } else {
            exit_code = e.code;
          }
        },
        *ev);
  }

  unregister_running(id);

  if (is_cancelled(id)) {
    if (delete_on_stop) {
      (void)run_blocking([&] {
        std::error_code ec;
        std::filesystem::remove(*delete_on_stop, ec);
        return Unit{};
      });
    }
    return fail("Stopped");
  }
  if (exit_code && *exit_code == 0) return ok_status();
  return fail(failure_from(label, errors, outputs));
}

}  // namespace velq
