#include "shell/restart.hpp"

#include <unistd.h>

#include <vector>

#include "process/launcher.hpp"
#include "shell/gobj.hpp"

namespace velq {
namespace {

std::vector<std::string>& restart_args() {
  static std::vector<std::string> args;
  return args;
}

// The executable's path as it was at start: an installed update renames the running file away,
// after which /proc/self/exe no longer names the program to start.
std::string& start_program() {
  static std::string path;
  return path;
}

}  // namespace

void remember_arguments(int argc, char** argv) {
  restart_args().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (GChars self{g_file_read_link("/proc/self/exe", nullptr)}) start_program() = self.get();
}

Status start_new_copy() {
  GChars self(g_file_read_link("/proc/self/exe", nullptr));
  if (!self && start_program().empty()) return fail("Cannot find the program to restart");
  auto started = start_child(ToolCommand{start_program().empty() ? std::string(self.get()) : start_program(),
                                         restart_args()},
                             LaunchOptions{.detached = true});
  if (!started) return fail(started.error());
  std::move(started->handle).release();
  return ok_status();
}

}  // namespace velq
