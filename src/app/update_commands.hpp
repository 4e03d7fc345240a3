#pragma once
// The updater plugin: check, download, install, download_and_install. Its commands run on
// task threads; progress goes to the page on the event name the page passes as `channel`.
#include <memory>
#include <string>

#include "app/plugin_commands.hpp"
#include "update/updater.hpp"
#include "update/updater_settings.hpp"

namespace velq {

// Update packages are fetched through the shell's HTTPS client, each redirect's address checked.
std::unique_ptr<update::Fetcher> make_https_fetcher();

// `app` carries the progress events to the page.
PluginHandler updater_plugin(UpdaterSettings settings, std::string current_version,
                                 std::shared_ptr<AppHandle> app);

}  // namespace velq
