/*
 * Connects the updater service to the page's command calls and supplies its downloads.
 * ShellFetcher follows a chain of redirects through one HttpsClient and checks each address with
 * require_https before requesting it. updater_plugin builds one UpdateService that every later
 * call shares. Each command that touches the network or files runs on a task thread and answers
 * the call's responder when it ends.
 */
#include "app/update_commands.hpp"

#include <filesystem>
#include <system_error>

#include "ipc/args.hpp"
#include "process/runtime.hpp"
#include "shell/https_client.hpp"

namespace velq {
namespace {

// This is the number of redirects followed per get. Hop 0 is the first request, so a chain of ten
// redirects (eleven requests) succeeds, and an eleventh redirect fails.
constexpr int kMaxRedirects = 10;

class ShellFetcher : public update::Fetcher {
 public:
  Status get(const std::string& first_url, const update::OnStart& on_start, const update::Sink& sink) override {
    HttpsClient client("the update server");
    std::string url = first_url;
    for (int hop = 0;; ++hop) {
      if (auto s = update::require_https(url); !s) return s;
      std::string next;
      // Called with each response head. A 3xx stores the resolved target in next and answers
      // false. A 2xx reports the announced length to on_start and answers true. Any other status
      // fails the get with the status, the reason and the address.
      auto on_head = [&](const HttpHead& head) -> Result<bool> {
        if (head.status >= 300 && head.status < 400) {
          if (head.location.empty()) return fail("The update server redirected without an address");
          if (hop >= kMaxRedirects) return fail("The update server redirected too many times");
          auto resolved = update::resolve_redirect(url, head.location);
          if (!resolved) return std::move(resolved).take_error();
          next = std::move(resolved).value();
          return false;
        }
        if (head.status < 200 || head.status >= 300)
          return fail("The update server answered " + std::to_string(head.status) +
                      (head.reason.empty() ? std::string() : " " + head.reason) + " for " + url);
        if (on_start) on_start(head.length);
        return true;
      };
      if (auto s = client.get(url, on_head, sink); !s) return s;
      // An empty next means the last response was not a redirect, so the chain ends here.
      if (next.empty()) return ok_status();
      url = std::move(next);
    }
  }
};

// The program folder: where the running executable lies, read before any update renames it.
std::filesystem::path program_folder() {
  std::error_code ec;
  // /proc/self/exe names the running executable. If it cannot be read, the result is an empty path
  // rather than a failure.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace

std::unique_ptr<update::Fetcher> make_https_fetcher() { return std::make_unique<ShellFetcher>(); }

PluginHandler updater_plugin(UpdaterSettings settings, std::string current_version,
                                 std::shared_ptr<AppHandle> app) {
  auto service = std::make_shared<update::UpdateService>(std::move(settings), std::move(current_version),
                                                         update::current_platform(), program_folder(),
                                                         make_https_fetcher);
  return [service, app](const std::string& command, const Json& args, std::shared_ptr<Responder> r) {
    // Arguments must be an object or null, so a list or a string is rejected before any command
    // runs.
    if (!args.is_null() && !args.is_object()) return r->reject("invalid args for updater." + command);
    auto answer = [r](const Status& s) { s ? r->resolve_json("null") : r->reject(s.error()); };
    if (command == "check") {
      return spawn_task([service, r] {
        auto found = service->check();
        // check answers with the update record's JSON, or with the text null when no update is
        // found.
        if (!found) return r->reject(found.error());
        const auto& update = found.value();
        r->resolve_json(update ? update::update_record_json(*update) : "null");
      });
    }
    const std::string version = string_member(args, "version");
    update::Emit emit;
    // Without a channel, emit stays empty and no progress events are sent.
    if (const std::string channel = string_member(args, "channel"); !channel.empty())
      emit = [app, channel](std::string payload) { app->emit(channel, std::move(payload)); };
    if (command == "download_and_install")
      spawn_task([service, emit, version, answer] { answer(service->download_and_install(emit, version)); });
    else if (command == "download")
      spawn_task([service, emit, version, answer] { answer(service->download(emit, version)); });
    else if (command == "install")
      spawn_task([service, answer] { answer(service->install()); });
    else
      r->reject("updater." + command + " is not supported");
  };
}

}  // namespace velq
