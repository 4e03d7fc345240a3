#pragma once
// The desktop shell: the window with the page, the page's calls and events, and the loopback file
// server. It is given what the window needs, the page's assets, a permit and one command
// handler; it knows none of the commands. Main thread unless a comment says otherwise.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ipc/call.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_script.hpp"
#include "shell/dialogs.hpp"
#include "shell/ipc_endpoint.hpp"
#include "shell/window_settings.hpp"
#include "text/result.hpp"

namespace velq {

class EventDelivery;
class LocalFileServer;
class Window;

struct ShellConfig {
  std::string identifier;  // names the app's data and cache folders
  ProductInfo product;
  WindowConfig window;
  std::span<const std::uint8_t> icon_rgba;  // size x size, 8-bit RGBA
  int icon_size = 0;
  std::span<const EmbeddedAsset> assets;
  // Whether the loopback server may serve a file, by its path.
  std::function<bool(std::string_view)> may_serve_file;
  BridgeCommands bridge_commands;  // what the page's script calls to listen and to open links
  bool automation = false;  // driven by a WebDriver session
};

class Shell : public std::enable_shared_from_this<Shell> {
 public:
  // Draws the random per-process key of the page's calls; ends the process if the system has no
  // random bytes to give.
  explicit Shell(ShellConfig config);
  ~Shell();

  // Opens the display and runs the event loop on this thread. Once the loop runs, the window is
  // made and then `ready` runs, before any call of the page is answered. Fails with why when no
  // display can be opened (nothing else has started then); succeeds once the loop has ended.
  Status run(Permit permit, CommandHandler handler, std::function<void()> ready);

  // False before the loop runs and once the window has been closed.
  bool has_window() const;
  WindowState window_state() const;
  void toggle_maximize();
  // "dark", "light" or "" (follow the desktop).
  void set_theme(const std::string& theme);
  void show_message(const std::string& title, const std::string& message);
  void choose_paths(const OpenDialog& options, std::function<void(std::optional<std::vector<std::string>>)> done);

  // Events to the page; see handle() for other threads.
  void emit(const std::string& event, const std::string& payload_json);
  void page_listens();
  // The handle given to commands: emits from any thread.
  std::shared_ptr<AppHandle> handle();
  // Ends the event loop.
  void quit();

 private:
  void open_window();

  ShellConfig config_;
  std::string key_;
  std::unique_ptr<LocalFileServer> files_;
  std::unique_ptr<IpcEndpoint> ipc_;
  std::unique_ptr<EventDelivery> events_;
  std::unique_ptr<Window> window_;
};

}  // namespace velq
