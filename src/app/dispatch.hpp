#pragma once
// The IPC as the back end sees it: the table of the eight commands.
#include <functional>

#include "ipc/call.hpp"

namespace velq {

using TaskSpawner = std::function<void(std::function<void()>)>;

// True when `call.name` is one of our commands (the call is then answered now or later through its
// responder); false leaves the call untouched for the caller, which fails it.
bool handle_invoke(Call call, const TaskSpawner& spawn);
// The same with the process's own runtime.
bool handle_invoke(Call call);

// The app is ending: every job is stopped, its programs killed and its work folder removed. Called
// once the event loop has ended.
void end_commands();

// "Command {} not found": how a call that no one handled fails.
std::string command_not_found_text(std::string_view name);

}  // namespace velq
