#pragma once
// posix_spawn with the descriptors a child of ours gets: the given fds on 0, 1 and 2, everything
// else closed by close-on-exec, default SIGPIPE and an empty signal mask.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velq::detail {

// `std_fds[i]` goes to fd i; -1 for stdin opens /dev/null. Returns 0 and sets *pid, or an errno.
int spawn_program(const std::filesystem::path& program, const std::vector<std::string>& args, const int std_fds[3],
                  pid_t* pid);

// pipe2 with O_CLOEXEC, both ends moved above 2 so that no end can collide with the child's
// standard descriptors. Returns 0 or an errno.
int cloexec_pipe(int fds[2]);

// Closes fd (if >= 0) and sets it to -1.
void close_fd(int& fd);

}  // namespace velq::detail
