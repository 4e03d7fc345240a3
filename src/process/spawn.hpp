#pragma once
// Starting a child of ours: the given fds on 0, 1 and 2, everything else closed by close-on-exec,
// default SIGPIPE, an empty signal mask, a process group of its own (so that a stop reaches the
// programs it starts in turn) and SIGKILL when the thread that started it ends, which is how
// children die with the app. A detached child keeps our group and outlives us.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velq::detail {

// `std_fds[i]` goes to fd i; -1 opens /dev/null. Returns 0 and sets *pid once the program has
// been executed, or an errno (nothing is left running then). The parent-death signal follows the
// calling thread: call it from a thread that lives until the child has been reaped.
int spawn_program(const std::filesystem::path& program, const std::vector<std::string>& args, const int std_fds[3],
                  bool detached, pid_t* pid);

// pipe2 with O_CLOEXEC, both ends moved above 2 so that no end can collide with the child's
// standard descriptors. Returns 0 or an errno.
int cloexec_pipe(int fds[2]);

// Closes fd (if >= 0) and sets it to -1.
void close_fd(int& fd);

}  // namespace velq::detail
