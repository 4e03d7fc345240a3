#include "analyze/analyze_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <spawn.h>
#include <stdexcept>
#include <system_error>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "text/os_error.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "tools/ffmpeg.hpp"
#include "tools/probe.hpp"

extern char** environ;

namespace velq {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// A larger output pipe lets the decoder run ahead in bigger batches: fewer wake-ups on either
// side. Not having it is no failure.
constexpr int kDecoderPipeSize = 1 << 20;
// Well below the time the decoder needs to fill that pipe (tens of milliseconds).
constexpr useconds_t kCatchUpPauseUs = 1000;

// The decoder as a plain child: stdout and stderr on close-on-exec pipes, stdin inherited. A
// thread drains stderr while stdout is read, so a decoder that floods its error output never
// stalls waiting for us.
class DecoderChild {
 public:
  DecoderChild() = default;
  DecoderChild(const DecoderChild&) = delete;
  DecoderChild& operator=(const DecoderChild&) = delete;

  ~DecoderChild() {
    close_fd(out);
    if (pid <= 0 && !drain_.joinable()) return;
    // Given up early (a failed read, no memory): with its output closed the decoder ends on its
    // next write; reap it off this thread so the answer is not held up and no zombie is left.
    const pid_t p = pid;
    try {
      std::thread([p, t = std::move(drain_)]() mutable {
        if (t.joinable()) t.join();
        if (p > 0) reap(p);
      }).detach();
    } catch (...) {
      if (drain_.joinable()) drain_.join();
      if (p > 0) reap(p);
    }
  }

  // 0 on success, otherwise the errno of the failure.
  int start(const std::filesystem::path& program, const std::vector<std::string>& args) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return errno;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
      const int e = errno;
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      return e;
    }
    const int capacity = ::fcntl(out_pipe[0], F_SETPIPE_SZ, kDecoderPipeSize);
    roomy_pipe = capacity >= static_cast<int>(4 * kReadChunk);

    std::string prog = program.string();
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.push_back(prog.data());
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], STDERR_FILENO);
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, prog.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
      return rc;
    }
    pid = child;
    out = out_pipe[0];
    try {
      drain_ = std::thread([fd = err_pipe[0], text = errors_]() mutable {
        char buf[16384];
        for (;;) {
          const ssize_t n = ::read(fd, buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;  // the end, or an error the failure text simply does without
          text->append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
      });
    } catch (const std::system_error& e) {
      ::close(err_pipe[0]);
      close_fd(out);
      reap(pid);
      pid = -1;
      return e.code().value() ? e.code().value() : EAGAIN;
    }
    return 0;
  }

  // Everything the decoder wrote to stderr; waits for its end of that stream.
  std::string error_output() {
    if (drain_.joinable()) drain_.join();
    return std::move(*errors_);
  }

  // The exit status; `wait_errno` is set when waiting failed. Reaps the child either way.
  int wait(int& wait_errno) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    wait_errno = r < 0 ? errno : 0;
    pid = -1;
    return status;
  }

  pid_t pid = -1;
  int out = -1;
  bool roomy_pipe = false;  // the decoder can write well ahead of us without blocking

 private:
  std::shared_ptr<std::string> errors_ = std::make_shared<std::string>();
  std::thread drain_;
};

Result<Analysis> analyze_stream(const std::filesystem::path& ffmpeg, const std::string& input, double duration,
                                std::size_t max_steps) {
  const StepPlan plan = plan_steps(duration);

  DecoderChild child;
  if (const int e = child.start(ffmpeg, decoder_arguments(input)); e != 0)
    return fail("ffmpeg failed to start: " + os_error_text(e));
  if (child.out < 0) return fail("ffmpeg gave no output");

  SpectrumAccumulator acc(plan, max_steps);
  std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[kReadChunk]());
  for (;;) {
    const ssize_t got = ::read(child.out, buf.get(), kReadChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("Read from ffmpeg failed: " + os_error_text(errno));
    }
    if (got == 0) break;
    acc.feed(buf.get(), static_cast<std::size_t>(got));
    if (acc.overflowed()) return fail(kTooLargeText);
    // A short read means we have caught up with the decoder. It writes in small pieces (about
    // 1.5 kB each), and waking for every one costs more than the analysis itself; a moment's
    // pause lets its output gather in the pipe so the next reads come back full. With a small
    // pipe the decoder would block on it instead, so then we read as it comes.
    if (child.roomy_pipe && static_cast<std::size_t>(got) < kReadChunk) ::usleep(kCatchUpPauseUs);
  }
  close_fd(child.out);
  acc.finish();
  if (acc.overflowed()) return fail(kTooLargeText);

  const std::string error_output = child.error_output();
  int wait_errno = 0;
  const int status = child.wait(wait_errno);
  if (wait_errno != 0) return fail(wait_error_text(wait_errno));
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    return fail("ffmpeg failed: " + trimmed_error_output(error_output));

  return make_analysis(duration, plan, acc);
}

}  // namespace

std::vector<std::string> decoder_arguments(const std::string& input) {
  return {"-nostdin", "-loglevel", "error", "-i", input, "-f", "f32le", "-ac", "1", "-ar", "16000", "-"};
}

std::string wait_error_text(int err) { return "ffmpeg did not finish: " + os_error_text(err); }

std::string trimmed_error_output(const std::string& raw) {
  return std::string(trim_white_space(utf8_lossy(raw)));
}

Result<Analysis> analyze_decoded(const std::filesystem::path& ffmpeg, const std::string& input, double duration,
                                 std::size_t max_steps) {
  try {
    return analyze_stream(ffmpeg, input, duration, max_steps);
  } catch (const std::bad_alloc&) {
    return fail(kTooLargeText);
  } catch (const std::length_error&) {
    return fail(kTooLargeText);
  }
}

AnalysisTools default_analysis_tools() {
  return {[] { return find_ffmpeg(); },
          [](const std::filesystem::path& ffmpeg, const std::filesystem::path& input) {
            return probe_duration(ffmpeg, input);
          }};
}

Result<Analysis> analyze_file(const std::string& path, const AnalysisTools& tools) {
  const auto ffmpeg = tools.find_ffmpeg();
  if (!ffmpeg) return fail("ffmpeg was not found");
  auto duration = tools.probe_duration(*ffmpeg, path);
  if (!duration) return std::move(duration).take_error();
  return analyze_decoded(*ffmpeg, path, *duration);
}

Result<Analysis> analyze_file(const std::string& path) { return analyze_file(path, default_analysis_tools()); }

}  // namespace velq
