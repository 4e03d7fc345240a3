// The process facility (exit, restart) and the child-process launcher's page-side part.
#include <unistd.h>

#include "bridge/args.hpp"
#include "process/launcher.hpp"
#include "shell/core_plugins.hpp"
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

class ProcessPlugin : public Plugin {
 public:
  std::string name() const override { return "process"; }
  void handle(Application& app, const std::string& command, const Json& args, std::shared_ptr<Responder> r) override {
    if (command == "exit") {
      const int code = args.is_object() && args.contains("code") && args["code"].is_number_integer()
                           ? args["code"].get<int>()
                           : 0;
      r->resolve_json("null");
      app.quit(code);
      return;
    }
    if (command == "restart") {
      // Start a fresh copy of this program with the same arguments, then end this one.
      GChars self(g_file_read_link("/proc/self/exe", nullptr));
      if (!self && start_program().empty()) return r->reject("Cannot find the program to restart");
      auto started = start_child(ToolCommand{start_program().empty() ? std::string(self.get()) : start_program(),
                                             restart_args()},
                                 LaunchOptions{.detached = true});
      if (!started) return r->reject(started.error());
      std::move(started->handle).release();
      r->resolve_json("null");
      app.quit(0);
      return;
    }
    r->reject("process." + command + " is not supported");
  }

};

// Starting programs is the back end's business; the page has no commands here. Its script makes
// links to web, mail and telephone addresses open outside the view (the bridge script does that).
class LauncherPlugin : public Plugin {
 public:
  std::string name() const override { return "shell"; }
  void handle(Application&, const std::string& command, const Json&, std::shared_ptr<Responder> r) override {
    r->reject("shell." + command + " is not supported");
  }
};

}  // namespace

void remember_arguments(int argc, char** argv) {
  restart_args().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (GChars self{g_file_read_link("/proc/self/exe", nullptr)}) start_program() = self.get();
}

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }
std::unique_ptr<Plugin> make_launcher_plugin() { return std::make_unique<LauncherPlugin>(); }

}  // namespace velq
