#include "analyze/analyze_file.hpp"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "process/launcher.hpp"
#include "text/os_error.hpp"
#include "text/paths.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "tools/ffmpeg.hpp"
#include "tools/probe.hpp"
#include "process/sys_call.hpp"

namespace velq {
namespace {

// A larger output pipe lets the decoder run ahead in bigger batches: fewer wake-ups on either
// side. Not having it is no failure.
constexpr int kDecoderPipeSize = 1 << 20;

constexpr std::string_view kDurationKey = "Duration:";

// The level tag of a line, after any "[name @ 0x…] " context prefixes: its name and where the
// tag starts and ends (the blank after it included). None when the line has no such tag.
struct LevelTag {
  std::string_view level;
  std::size_t begin;
  std::size_t end;
};
std::optional<LevelTag> level_tag(std::string_view line) {
  static constexpr std::string_view kLevels[] = {"panic", "fatal", "error", "warning",
                                                 "info",  "verbose", "debug", "trace"};
  std::size_t pos = 0;
  while (pos < line.size() && line[pos] == '[') {
    const std::size_t close = line.find("] ", pos);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(pos + 1, close - pos - 1);
    for (std::string_view level : kLevels)
      if (name == level) return LevelTag{level, pos, close + 2};
    if (name.find(" @ ") == std::string_view::npos) return std::nullopt;
    pos = close + 2;
  }
  return std::nullopt;
}

// The line without its level tag.
std::string untagged(std::string_view line) {
  const auto tag = level_tag(line);
  if (!tag) return std::string(line);
  return std::string(line.substr(0, tag->begin)) + std::string(line.substr(tag->end));
}

// What the decoder's stderr gives, gathered by a thread of its own while stdout is read, so that a
// decoder that floods its error output never stalls waiting for us.
class DecoderErrors {
 public:
  // `input` is the path as given to the decoder: the header line is looked for only
  // after the decoder has printed the input's name, which may itself hold a "Duration:" line.
  DecoderErrors(ChildEvents events, bool want_header, std::string input)
      : events_(std::move(events)), want_header_(want_header), input_(std::move(input)) {}

  void start() {
    thread_ = std::thread([this] { run(); });
  }
  ~DecoderErrors() {
    if (thread_.joinable()) thread_.join();
  }

  // Blocks until the header's "Duration:" line has come or stderr has ended; the line, if any.
  std::optional<std::string> header_line() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return header_ || ended_; });
    return header_;
  }

  // Blocks until the decoder has been reaped.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // After join(): the error text, the end, or the failure to wait for it.
  std::string errors;
  std::optional<Exited> exited;
  std::optional<std::string> wait_failure;

 private:
  void run() {
    while (auto ev = events_.next()) {
      if (auto* line = std::get_if<StderrLine>(&*ev)) {
        take_line(line->bytes);
      } else if (auto* text = std::get_if<ErrorText>(&*ev)) {
        // A failed read of stderr only shortens the failure text; a failed wait is the last event.
        wait_failure = text->text;
      } else if (auto* ex = std::get_if<Exited>(&*ev)) {
        exited = *ex;
        wait_failure.reset();
      }
    }
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }

  void take_line(const std::string& bytes) {
    if (want_header_) {
      const std::string text = untagged(bytes);
      if (inside_input_name(text)) {
        // A file name may hold a line break and a "Duration:" line of its own.
      } else if (trim_white_space(text).starts_with(kDurationKey)) {
        want_header_ = false;
        std::lock_guard lock(mu_);
        header_ = text;
        cv_.notify_all();
      }
    }
    if (auto kept = decoder_error_line(bytes)) errors += *kept;
  }

  // Whether `line` is part of the input's name in the "Input #0, …, from '<name>':" line. The
  // name ends at a line ending in "':" once as many characters as the path we gave have passed,
  // or at the first such line when the name so far holds no line break.
  bool inside_input_name(const std::string& line) {
    static constexpr std::string_view kFrom = "from '";
    if (!in_name_) {
      if (name_done_ || !trim_white_space(line).starts_with("Input #")) return false;
      const std::size_t at = line.find(kFrom);
      if (at == std::string::npos) return false;
      in_name_ = true;
      name_ = line.substr(at + kFrom.size());
    } else {
      name_ += line;
    }
    std::string_view name = name_;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.remove_suffix(1);
    if (name.ends_with("':")) {
      const std::string_view path = name.substr(0, name.size() - 2);
      if (path.size() >= input_.size() || path.find('\n') == std::string_view::npos) {
        in_name_ = false;
        name_done_ = true;
        name_.clear();
        name_.shrink_to_fit();
      }
    }
    return true;
  }

  ChildEvents events_;
  bool want_header_;
  std::string input_;
  bool in_name_ = false;
  bool name_done_ = false;
  std::string name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::string> header_;
  bool ended_ = false;
  std::thread thread_;
};

// Closes the decoder's stdout when the analysis ends, however it ends.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

Result<Analysis> analyze_stream(const std::filesystem::path& ffmpeg, const std::string& input,
                                std::optional<double> known_duration, std::size_t max_steps) {
  auto started =
      start_child(ToolCommand{ffmpeg, decoder_arguments(input)},
                  LaunchOptions{.stdin_pipe = false, .raw_stdout = true, .stdout_pipe_bytes = kDecoderPipeSize});
  if (!started) return fail("ffmpeg failed to start: " + started.error());
  OwnedFd out{started->stdout_fd};
  ChildHandle handle = std::move(started->handle);
  if (out.fd < 0) {
    (void)std::move(handle).kill();
    return fail("ffmpeg gave no output");
  }

  DecoderErrors errors(std::move(started->events), !known_duration, input);
  try {
    errors.start();
  } catch (const std::system_error& e) {
    (void)std::move(handle).kill();
    return fail("ffmpeg failed to start: " + os_error_text(e.code().value() ? e.code().value() : EAGAIN));
  }
  // Ends the decoder when the analysis gives up early, also on an exception, before the error
  // thread is joined: nothing of it is left running or waiting for us.
  struct KillOnExit {
    ChildHandle& h;
    ~KillOnExit() {
      if (!h.empty()) (void)std::move(h).kill();
    }
  } kill_on_exit{handle};
  auto give_up = [&](std::string text) -> Result<Analysis> {
    (void)std::move(handle).kill();
    return fail(std::move(text));
  };

  double duration = 0;
  if (known_duration) {
    duration = *known_duration;
  } else {
    // The same answers, in the same order, as the probe that once ran before the decoder.
    const auto header = errors.header_line();
    if (!header) return give_up("Could not read the file length");
    auto parsed = parse_duration(utf8_lossy(*header));
    if (!parsed) return give_up(parsed.error());
    duration = *parsed;
  }

  const StepPlan plan = plan_steps(duration);
  SpectrumAccumulator acc(plan, max_steps);
  std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[kReadChunk]);
  for (;;) {
    const ssize_t got = VELQ_SYS(read, out.fd, buf.get(), kReadChunk);
    if (got < 0) {
      return give_up("Read from ffmpeg failed: " + os_error_text(errno));
    }
    if (got == 0) break;
    acc.feed(buf.get(), static_cast<std::size_t>(got));
    if (acc.overflowed()) return give_up(kTooLargeText);
  }
  acc.finish();
  if (acc.overflowed()) return give_up(kTooLargeText);
  std::move(handle).release();

  errors.join();
  if (errors.wait_failure) return fail("ffmpeg did not finish: " + *errors.wait_failure);
  if (!errors.exited || errors.exited->code != 0) return fail("ffmpeg failed: " + trimmed_error_output(errors.errors));
  return make_analysis(duration, plan, acc);
}

}  // namespace

std::vector<std::string> decoder_arguments(const std::string& input) {
  return {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "level+info", "-i",
          input,      "-f",           "f32le",    "-ac",       "1",          "-ar",
          "16000",    "-flush_packets", "0",      "-"};
}

std::optional<std::string> decoder_error_line(std::string_view line) {
  const auto tag = level_tag(line);
  if (!tag) return std::string(line);
  if (tag->level != "error" && tag->level != "fatal" && tag->level != "panic") return std::nullopt;
  return untagged(line);
}

std::string wait_error_text(int err) { return "ffmpeg did not finish: " + os_error_text(err); }

std::string trimmed_error_output(const std::string& raw) {
  return std::string(trim_white_space(utf8_lossy(raw)));
}

Result<Analysis> analyze_decoded(const std::filesystem::path& ffmpeg, const std::string& input,
                                 std::optional<double> duration, std::size_t max_steps) {
  try {
    return analyze_stream(ffmpeg, input, duration, max_steps);
  } catch (const std::bad_alloc&) {
    return fail(kTooLargeText);
  } catch (const std::length_error&) {
    return fail(kTooLargeText);
  }
}

AnalysisTools default_analysis_tools() {
  return {[] { return find_ffmpeg(); }};
}

Result<Analysis> analyze_file(const std::string& path, const AnalysisTools& tools) {
  const auto ffmpeg = tools.find_ffmpeg();
  if (!ffmpeg) return fail(FFMPEG_NOT_FOUND_TEXT);
  // A FIFO without a writer or a device would keep the decoder reading for ever.
  if (!is_regular_file_at(path)) return fail("Could not read the file length");
  return analyze_decoded(*ffmpeg, path, std::nullopt);
}

Result<Analysis> analyze_file(const std::string& path) { return analyze_file(path, default_analysis_tools()); }

}  // namespace velq
