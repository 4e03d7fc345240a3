#include "analyze/analyze_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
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

// The decoder as a plain child: stdout and stderr on close-on-exec pipes, stdin inherited.
class DecoderChild {
 public:
  DecoderChild() = default;
  DecoderChild(const DecoderChild&) = delete;
  DecoderChild& operator=(const DecoderChild&) = delete;

  ~DecoderChild() {
    close_fd(out);
    close_fd(err);
    if (pid > 0) {
      // Given up early (a failed read, no memory): with its pipes closed the decoder ends on its
      // next write; reap it off this thread so the answer is not held up and no zombie is left.
      const pid_t p = pid;
      try {
        std::thread([p] {
          int status = 0;
          while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
          }
        }).detach();
      } catch (...) {
        int status = 0;
        while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
        }
      }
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
    std::vector<char*> argv;
    std::string prog = program.string();
    argv.push_back(prog.data());
    std::vector<std::string> copies = args;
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
    err = err_pipe[0];
    return 0;
  }

  // Exit status of the child, or -errno when waiting failed. Reaps it either way.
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
  int err = -1;
};

// Appends what one read of the error pipe gives; closes it at its end (or on an error, which the
// failure text simply does without).
void drain_some(int& fd, std::string& into) {
  char buf[16384];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
  }
  if (n > 0) into.append(buf, static_cast<std::size_t>(n));
  else close_fd(fd);
}

Result<Analysis> analyze_stream(const std::filesystem::path& ffmpeg, const std::string& input, double duration) {
  const StepPlan plan = plan_steps(duration);

  DecoderChild child;
  if (const int e = child.start(ffmpeg, decoder_arguments(input)); e != 0)
    return fail("ffmpeg failed to start: " + os_error_text(e));
  if (child.out < 0) return fail("ffmpeg gave no output");

  SpectrumAccumulator acc(plan);
  std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[kReadChunk]());
  std::string error_output;

  // Both pipes are watched together so that a decoder flooding its error output never stalls
  // while we wait for samples.
  while (child.out >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    fds[n++] = {child.out, POLLIN, 0};
    if (child.err >= 0) fds[n++] = {child.err, POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return fail("Read from ffmpeg failed: " + os_error_text(errno));
    }
    if (n == 2 && fds[1].revents != 0) drain_some(child.err, error_output);
    if (fds[0].revents == 0) continue;
    ssize_t got;
    while ((got = ::read(child.out, buf.get(), kReadChunk)) < 0 && errno == EINTR) {
    }
    if (got < 0) return fail("Read from ffmpeg failed: " + os_error_text(errno));
    if (got == 0) {
      close_fd(child.out);
      break;
    }
    acc.feed(buf.get(), static_cast<std::size_t>(got));
  }
  acc.finish();

  while (child.err >= 0) drain_some(child.err, error_output);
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

Result<Analysis> analyze_decoded(const std::filesystem::path& ffmpeg, const std::string& input, double duration) {
  try {
    return analyze_stream(ffmpeg, input, duration);
  } catch (const std::bad_alloc&) {
    return fail("Not enough memory to analyse this file");
  } catch (const std::length_error&) {
    return fail("Not enough memory to analyse this file");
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
