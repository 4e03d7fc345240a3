// The updater facility: registered with its settings from the configuration. Its commands run on
// worker threads; progress goes to the page on the event name the page passes as `channel`.
#include <memory>

#include "update/updater.hpp"
#include "update/updater_settings.hpp"
#include "shell/core_plugins.hpp"
#include "shell/gobj.hpp"
#include "shell/updater_fetch.hpp"
#include "process/runtime.hpp"

namespace velq {
namespace {

// The program folder: where the running executable lies, read before any update renames it.
std::filesystem::path program_folder() {
  GChars self(g_file_read_link("/proc/self/exe", nullptr));
  return self ? std::filesystem::path(self.get()).parent_path() : std::filesystem::path();
}

// Progress events for one call; no channel, no events.
update::Emit progress_emitter(Application& app, const Json& args) {
  const std::string channel = string_member(args, "channel");
  if (channel.empty()) return nullptr;
  return [handle = app.handle(), channel](std::string payload) { handle->emit(channel, std::move(payload)); };
}

class UpdaterPlugin : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterSettings settings) : settings_(std::move(settings)), folder_(program_folder()) {}
  std::string name() const override { return "updater"; }

  void handle(Application& app, const std::string& command, const Json& args, std::shared_ptr<Responder> r) override {
    if (!args.is_null() && !args.is_object()) return r->reject("invalid args for updater." + command);
    if (!service_) {
      // Made on first use: the version comes from the running application's configuration.
      service_ = std::make_shared<update::UpdateService>(settings_, app.config().package.version,
                                                         update::current_platform(), folder_, make_https_fetcher);
    }
    auto service = service_;
    if (command == "check") {
      spawn_task([service, r] {
        auto found = catch_as_failure([&] { return service->check(); });
        if (!found) return r->reject(found.error());
        if (!found->ok()) return r->reject(found->error());
        const auto& update = found->value();
        r->resolve_json(update ? update::update_record_json(*update) : "null");
      });
      return;
    }
    const std::string version = string_member(args, "version");
    update::Emit emit = progress_emitter(app, args);
    auto answer = [r](const Result<Status>& s) {
      if (!s) return r->reject(s.error());
      if (!s->ok()) return r->reject(s->error());
      r->resolve_json("null");
    };
    if (command == "download_and_install") {
      spawn_task([service, emit, version, answer] {
        answer(catch_as_failure([&] { return service->download_and_install(emit, version); }));
      });
    } else if (command == "download") {
      spawn_task([service, emit, version, answer] {
        answer(catch_as_failure([&] { return service->download(emit, version); }));
      });
    } else if (command == "install") {
      spawn_task([service, answer] { answer(catch_as_failure([&] { return service->install(); })); });
    } else {
      r->reject("updater." + command + " is not supported");
    }
  }

 private:
  UpdaterSettings settings_;
  std::filesystem::path folder_;
  std::shared_ptr<update::UpdateService> service_;  // main thread only
};

}  // namespace

Result<std::unique_ptr<Plugin>> make_updater_plugin(const Json& settings) {
  auto parsed = parse_updater_settings(settings);
  if (!parsed) return std::move(parsed).take_error();
  return std::unique_ptr<Plugin>(std::make_unique<UpdaterPlugin>(std::move(parsed).value()));
}

}  // namespace velq
