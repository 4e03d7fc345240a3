#include "shell/run.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>

#include "app/assets.hpp"
#include "app/config.hpp"
#include "app/dispatch.hpp"
#include "shell/application.hpp"
#include "shell/core_plugins.hpp"
#include "process/fatal.hpp"

namespace velq {
namespace {

constexpr size_t kStartupStack = 8 * 1024 * 1024;

bool command_handler(Call call) { return handle_invoke(std::move(call)); }

// Runs once the window exists: the updater with its settings from the configuration, then the
// process facility. The first failure is returned and ends start-up.
Status app_setup(Application& app) {
  const Json& plugins = app.config().plugins;
  auto updater = make_updater_plugin(plugins.is_object() && plugins.contains("updater") ? plugins["updater"] : Json());
  if (!updater) return std::move(updater).take_error();
  if (auto s = app.register_plugin(std::move(updater).value()); !s) return s;
  return app.register_plugin(make_process_plugin());
}

// Builds the configuration on a thread of its own with exactly an 8 MiB stack; the main thread
// waits for it.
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

}  // namespace

int run(int argc, char** argv) {
  RunOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--automation") options.automation = true;
  remember_arguments(argc, argv);

  ShellBuilder builder;
  builder.plugin(make_opener_plugin()).plugin(make_launcher_plugin()).plugin(make_dialog_plugin());
  builder.setup(app_setup).invoke_handler(command_handler);
  AppConfig config = build_config_on_startup_thread();
  const std::string error = builder.run(std::move(config), options);
  // Nothing the app started may outlive it.
  end_commands();
  if (!error.empty()) fatal("error while running the application: " + error);
  return 0;
}

}  // namespace velq
