#pragma once
// The shell's facilities as the page calls them ("plugin:<facility>|<command>"), once the permit
// has admitted the call: each decodes its arguments and calls the shell or a subsystem.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/config.hpp"
#include "app/permissions.hpp"
#include "bridge/call.hpp"
#include "shell/bridge_script.hpp"
#include "text/result.hpp"

namespace velq {

class Shell;

using FacilityHandler = std::function<void(const std::string& command, const Json& args, std::shared_ptr<Responder>)>;

class FacilityCommands {
 public:
  // The facilities every start has: app, event, window, opener, dialog.
  FacilityCommands(const AppConfig& config, Shell& shell);
  // Adds a facility; fails when one of that name is there.
  Status add(const std::string& name, FacilityHandler handler);
  void handle(const FacilityCall& call, const Json& args, std::shared_ptr<Responder> responder) const;

 private:
  std::map<std::string, FacilityHandler> handlers_;
};

// An optional string member of a facility's arguments; absent, null or of another type gives "".
std::string string_member(const Json& args, const char* key);

// The calls the shell's injected script makes itself, as the event and opener facilities answer them.
BridgeCommands bridge_commands();

// The process facility: "restart" starts a fresh copy of the program and ends this one.
FacilityHandler process_facility(Shell& shell);

}  // namespace velq
