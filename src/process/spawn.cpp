#include "process/spawn.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/sys_call.hpp"

extern char** environ;

namespace velq::detail {
namespace {

// The child's side between fork and exec: async-signal-safe calls only. Reports a failure's errno
// on `report` and ends.
[[noreturn]] void become_program(const char* prog, char* const* argv, const int std_fds[3], int report,
                                 pid_t parent) {
  int err = 0;
  if (parent > 0) {
    // Its own group: a stop kills the group, reaching whatever the program starts itself.
    if (::setpgid(0, 0) != 0) err = errno;
    // Dies with its starter. The starter may already be gone, and then the signal never comes.
    if (err == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) err = errno;
    if (err == 0 && ::getppid() != parent) ::_exit(127);
  }
  for (int i = 0; i < 3 && err == 0; ++i) {
    int fd = std_fds[i];
    if (fd < 0) {
      fd = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
      if (fd < 0) {
        err = errno;
        break;
      }
    }
    // The pipe ends sit above 2, so dup2 always makes a fresh descriptor without close-on-exec.
    if (fd != i && ::dup2(fd, i) < 0) err = errno;
    if (std_fds[i] < 0 && fd != i) ::close(fd);
  }
  if (err == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Not execvp: the path is used as given, no PATH search.
    ::execve(prog, argv, environ);
    err = errno;
  }
  VELQ_SYS(write, report, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

std::atomic<SysFault> g_sys_fault{nullptr};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int cloexec_pipe(int fds[2]) {
  if (VELQ_SYS(pipe2, fds, O_CLOEXEC) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    if (fds[i] > 2) continue;
    const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
      const int err = errno;
      close_fd(fds[0]);
      close_fd(fds[1]);
      return err;
    }
    ::close(fds[i]);
    fds[i] = moved;
  }
  return 0;
}

int spawn_program(const std::filesystem::path& program, const std::vector<std::string>& args, const int std_fds[3],
                  bool detached, pid_t* pid) {
  // Everything the child needs is made before the fork: it may not allocate.
  std::string prog = program.string();
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  argv.push_back(prog.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  if (const int rc = cloexec_pipe(report); rc != 0) return rc;
  const pid_t parent = detached ? 0 : ::getpid();
  const pid_t child = VELQ_SYS(fork);
  if (child < 0) {
    const int err = errno;
    close_fd(report[0]);
    close_fd(report[1]);
    return err;
  }
  if (child == 0) become_program(prog.c_str(), argv.data(), std_fds, report[1], parent);

  close_fd(report[1]);
  // End of file: the exec went through and closed the child's copy.
  int err = 0;
  const ssize_t n = VELQ_SYS(read, report[0], &err, sizeof err);
  close_fd(report[0]);
  if (n == static_cast<ssize_t>(sizeof err) && err != 0) {
    VELQ_SYS(waitpid, child, nullptr, 0);
    return err;
  }
  *pid = child;
  return 0;
}

}  // namespace velq::detail

void velq::set_sys_fault(SysFault fault) { detail::g_sys_fault.store(fault); }
