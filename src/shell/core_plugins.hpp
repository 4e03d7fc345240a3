#pragma once
// The shell's facilities. The core ones (app, event, window) come with every application; the
// others are added by start-up in their order.
#include <memory>
#include <vector>

#include "shell/application.hpp"

namespace velq {

std::vector<std::unique_ptr<Plugin>> core_plugins();
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_launcher_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_process_plugin();
// Fails when the updater's settings are missing or invalid.
Result<std::unique_ptr<Plugin>> make_updater_plugin(const Json& settings);

// The program's arguments, kept for a restart.
void remember_arguments(int argc, char** argv);

// Reads an optional string member; absent or null gives "".
std::string string_member(const Json& args, const char* key);

}  // namespace velq
