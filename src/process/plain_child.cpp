/*
 * Runs a program to its end with no shell, its stdout and stderr each on a close-on-exec pipe and
 * its stdin left to /dev/null by spawn_program (its first std fd is -1). run_plain handles the
 * child's whole life: it makes both pipes, starts the program, closes the write ends here, reads
 * with poll() until both pipes end, then reaps the child. run_collect wraps it to gather both
 * streams whole.
 */
#include "process/plain_child.hpp"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/spawn.hpp"
#include "text/os_error.hpp"

namespace velq {

Result<PlainExit> run_plain(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::function<void(std::string_view)>& on_stdout,
                            const std::function<void(std::string_view)>& on_stderr) {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  int rc = detail::cloexec_pipe(out);
  if (rc == 0) rc = detail::cloexec_pipe(err);
  pid_t pid = -1;
  if (rc == 0) {
    const int std_fds[3] = {-1, out[1], err[1]};
    rc = detail::spawn_program(program, args, std_fds, &pid);
  }
  // The write ends must be closed here: the read ends report end of file only once no copy of a
  // write end is open, so without this the loop below would never end.
  detail::close_fd(out[1]);
  detail::close_fd(err[1]);
  if (rc != 0) {
    detail::close_fd(out[0]);
    detail::close_fd(err[0]);
    return fail(os_error_text(rc));
  }

  // Drain both pipes together: a converter that floods one must not stall on the other.
  int read_error = 0;
  std::string buf(65536, '\0');
  while (out[0] >= 0 || err[0] >= 0) {
    // An ended pipe has been set to -1 by close_fd, and poll() skips negative descriptors, so one
    // stream can finish before the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    for (int i = 0; i < 2 && read_error == 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      int& fd = i == 0 ? out[0] : err[0];
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n > 0) {
        const std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
        if (i == 0) {
          if (on_stdout) on_stdout(chunk);
        } else if (on_stderr) {
          on_stderr(chunk);
        }
      } else if (n == 0) {
        detail::close_fd(fd);
      } else if (errno != EINTR && errno != EAGAIN) {
        read_error = errno;
      }
    }
    if (read_error) break;
  }
  detail::close_fd(out[0]);
  detail::close_fd(err[0]);
  // Kill first, so that the waitpid below cannot block on a child still writing into a pipe nobody
  // reads.
  if (read_error) ::kill(pid, SIGKILL);

  int status = 0;
  pid_t w;
  do {
    w = ::waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  // A read failure takes precedence over a failed wait.
  if (read_error) return fail(os_error_text(read_error));
  if (w < 0) return fail(os_error_text(errno));
  PlainExit ex;
  if (WIFEXITED(status)) ex.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) ex.signal = WTERMSIG(status);
  return ex;
}

Result<CollectedOutput> run_collect(const std::filesystem::path& program, const std::vector<std::string>& args) {
  CollectedOutput c;
  auto r = run_plain(
      program, args, [&](std::string_view s) { c.out.append(s); }, [&](std::string_view s) { c.err.append(s); });
  if (!r) return std::move(r).take_error();
  c.exit = *r;
  return c;
}

}  // namespace velq
