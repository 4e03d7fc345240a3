#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "app/assets.hpp"
#include "app/config.hpp"
#include "app/dispatch.hpp"
#include "app/permissions.hpp"
#include "app/plugin_commands.hpp"
#include "app/update_commands.hpp"
#include "jobs/execute_job.hpp"
#include "jobs/staging_records.hpp"
#include "jobs/work_folder.hpp"
#include "process/fatal.hpp"
#include "process/runtime.hpp"
#include "shell/restart.hpp"
#include "shell/shell.hpp"
#include "text/paths.hpp"
#include "tools/audio_ext.hpp"

namespace velq {
namespace {

// The configuration is built on a thread of its own with this fixed stack, so that building it
// does not depend on whatever stack the user's limit (ulimit -s) gives the main thread.
constexpr size_t kStartupStack = 8 * 1024 * 1024;

// Runs once the window exists: the updater with its settings from the configuration, then the
// process plugin. The first failure is returned and ends start-up.
Status app_setup(const AppConfig& config, Shell& shell, PluginCommands& plugins) {
  const Json& plugin_settings = config.plugins;
  auto settings = parse_updater_settings(
      plugin_settings.is_object() && plugin_settings.contains("updater") ? plugin_settings["updater"] : Json());
  if (!settings) return std::move(settings).take_error();
  if (auto s = plugins.add("updater", updater_plugin(std::move(settings).value(), config.package.version,
                                                      shell.handle()));
      !s)
    return s;
  return plugins.add("process", process_plugin(shell));
}

// Every call the page sends, once the permit has admitted it.
void command_handler(Call call, const PluginCommands& plugins) {
  if (auto plugin = parse_plugin_call(call.name))
    return plugins.handle(*plugin, call.args.json, std::move(call.responder));
  auto responder = call.responder;
  const std::string name = call.name;
  if (!handle_invoke(std::move(call))) responder->reject(command_not_found_text(name));
}

// Builds the configuration on the start-up thread; the main thread waits for it.
AppConfig build_config_on_startup_thread() {
  struct Job {
    std::optional<AppConfig> slot;
    std::span<const EmbeddedAsset> assets;
  } job{std::nullopt, embedded_assets()};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStack);
  pthread_t thread;
  const int err = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        context_thread_body(j->slot, j->assets);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (err != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  if (!job.slot) fatal("the configuration was not built");
  return std::move(*job.slot);
}

ShellConfig shell_config(const AppConfig& c, const WindowConfig& w, bool automation) {
  ShellConfig s;
  s.identifier = c.package.identifier;
  s.product = {c.package.product_name, c.package.version_major, c.package.version_minor, c.package.version_patch};
  s.window = w;
  s.icon_rgba = c.window_icon_rgba;
  s.icon_size = c.window_icon_size;
  s.assets = c.assets;
  s.may_serve_file = [](std::string_view path) { return is_audio_file(path); };
  s.bridge_commands = bridge_commands();
  s.automation = automation;
  return s;
}

}  // namespace

int run(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--automation") automation = true;
  remember_arguments(argc, argv);
  const AppConfig config = build_config_on_startup_thread();
  const WindowConfig* main_window = nullptr;
  for (const WindowConfig& w : config.windows)
    if (w.create && w.label == "main") main_window = &w;
  if (!main_window) fatal("Failed to setup app: the configuration has no main window");

  // What a killed or crashed run left behind (its work folders, the results it was writing) is
  // removed on a thread of its own: the window never waits for it.
  set_staging_record_folder(app_data_folder(config.package.identifier) / "partial-outputs");
  try {
    spawn_task([temp = default_job_tools().temp_dir()] {
      remove_stale_work_folders(temp);
      remove_staging_leftovers();
    });
  } catch (const std::system_error&) {
    // No thread to spare: the leftovers wait for a later start.
  }

  auto shell = std::make_shared<Shell>(shell_config(config, *main_window, automation));
  PluginCommands plugins(config, *shell);
  const Status shown = shell->run(
      [&config](std::string_view command, const Json& args) { return permit_call(config, command, args); },
      [&plugins](Call call) { command_handler(std::move(call), plugins); },
      [&] {
        if (auto s = app_setup(config, *shell, plugins); !s) fatal("Failed to setup app: " + s.error());
      });
  // Nothing the app started may outlive it.
  end_commands();
  if (!shown) {
    // Started over ssh or from a service: one line that says why, and a plain failure status
    // rather than a core dump.
    std::fprintf(stderr, "%s: cannot open a display: %s\n", config.package.package_name.c_str(),
                 shown.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace velq
