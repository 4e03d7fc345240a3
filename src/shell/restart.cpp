#include "shell/restart.hpp"

#include <unistd.h>

#include <vector>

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
  std::vector<std::string> argv_copy = {start_program().empty() ? std::string(self.get()) : start_program()};
  for (const std::string& a : restart_args()) argv_copy.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err))
    return fail(take_message(err));
  return ok_status();
}

}  // namespace velq
