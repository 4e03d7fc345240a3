/*
 * Starts programs with posix_spawn and makes the pipes that feed them. cloexec_pipe gives both
 * ends close-on-exec and moves any end that landed on 0, 1 or 2 to 3 or above. spawn_program then
 * dup2s the chosen descriptors onto the child's 0-2 and resets its signal state. Every function
 * returns an errno value rather than setting errno.
 */
#include "platform/sys/spawn.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// The child gets this process's environment unchanged.
extern char** environ;

namespace velq::detail {

// Setting -1 makes a second call on the same variable do nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int cloexec_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    // An end at 0-2 appears only when this process runs with a standard descriptor closed, e.g.
    // stdin closed makes pipe2 return 0 for the read end.
    if (fds[i] > 2) continue;
    // F_DUPFD_CLOEXEC gives the lowest free descriptor at or above 3, already close-on-exec.
    const int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
      // errno is saved first because the closes below may change it.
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
                  pid_t* pid) {
  std::vector<char*> argv;
  std::string prog = program.string();
  argv.push_back(prog.data());
  // posix_spawn wants non-const char pointers, so argv points into these copies; argv[0] is the
  // program path.
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int rc = posix_spawn_file_actions_init(&actions);
  if (rc != 0) return rc;
  rc = posix_spawnattr_init(&attr);
  if (rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  // dup2 in the child clears close-on-exec on 0-2, so those survive exec while every pipe end
  // closes; a missing descriptor opens /dev/null, read-only for 0 and write-only for 1 and 2.
  for (int i = 0; i < 3 && rc == 0; ++i) {
    if (std_fds[i] >= 0) rc = posix_spawn_file_actions_adddup2(&actions, std_fds[i], i);
    else rc = posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // The child starts with no blocked signals and SIGPIPE at its default, whatever this process
  // blocks or ignores, so writing to a closed pipe ends it.
  sigset_t none, dfl;
  sigemptyset(&none);
  sigemptyset(&dfl);
  sigaddset(&dfl, SIGPIPE);
  // Each step runs only if all before it succeeded; the first failure's code is returned.
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &dfl);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Not posix_spawnp: the path is used as given, no PATH search.
  if (rc == 0) rc = posix_spawn(pid, prog.c_str(), &actions, &attr, argv.data(), environ);
  // Both objects are destroyed on every path that initialized them, whether the spawn succeeded or
  // not.
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

}  // namespace velq::detail
