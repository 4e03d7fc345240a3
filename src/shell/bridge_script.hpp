#pragma once
#include <string>

namespace velq {

// The app's commands that the injected script itself calls: the shell knows none of the app's
// commands, so the app names them.
struct BridgeCommands {
  std::string listen;    // {event, handler} -> the listener's id
  std::string unlisten;  // {event, eventId}
  std::string open_url;  // {url}: a link the page opens in a new window
};

// The script injected into the page before its own: defines the frozen global object through
// which the page calls commands and receives events. `key` authenticates its calls; `origin` is
// where they go; `file_base` is the loopback file server's address ("" when none runs).
std::string bridge_script(const std::string& key, const std::string& origin, const std::string& file_base,
                          const BridgeCommands& commands);
}  // namespace velq
