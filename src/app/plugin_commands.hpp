#pragma once
// The shell's plugins as the page calls them ("plugin:<plugin>|<command>"), once the permit
// has admitted the call: each decodes its arguments and calls the shell or a subsystem.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/config.hpp"
#include "app/permissions.hpp"
#include "ipc/call.hpp"
#include "shell/bridge_script.hpp"
#include "text/result.hpp"

namespace velq {

class Shell;

using PluginHandler = std::function<void(const std::string& command, const Json& args, std::shared_ptr<Responder>)>;

class PluginCommands {
 public:
  // The plugins every start has: app, event, window, opener, dialog.
  PluginCommands(const AppConfig& config, Shell& shell);
  // Adds a plugin; fails when one of that name is there.
  Status add(const std::string& name, PluginHandler handler);
  void handle(const PluginCall& call, const Json& args, std::shared_ptr<Responder> responder) const;

 private:
  std::map<std::string, PluginHandler> handlers_;
};

// An optional string member of a plugin's arguments; absent, null or of another type gives "".
std::string string_member(const Json& args, const char* key);

// The calls the shell's injected script makes itself, as the event and opener plugins answer them.
BridgeCommands bridge_commands();

// The process plugin: "restart" starts a fresh copy of the program and ends this one.
PluginHandler process_plugin(Shell& shell);

}  // namespace velq
