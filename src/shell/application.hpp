#pragma once
// The desktop shell: one GTK window with a WebKit view showing the embedded page, the command
// bridge between them, the facilities ("plugins") the page may call, and events to the page.
// Everything here runs on the main thread unless a comment says otherwise.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/config.hpp"
#include "bridge/call.hpp"
#include "text/result.hpp"

namespace velq {

class Application;

// A facility of the shell, reached by the page as "plugin:<name>|<command>" once the permission
// check has admitted the call.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Script injected into the page before its own scripts run.
  virtual std::string init_script() const { return {}; }
  virtual void handle(Application& app, const std::string& command, const Json& args,
                      std::shared_ptr<Responder> responder) = 0;
};

using SetupHook = std::function<Status(Application&)>;
using CommandHandler = std::function<bool(Call)>;

struct RunOptions {
  bool automation = false;  // driven by a WebDriver session
};

class ShellBuilder {
 public:
  // Draws the random per-process key of the page bridge; ends the process if the system has no
  // random bytes to give.
  ShellBuilder();
  ShellBuilder& plugin(std::unique_ptr<Plugin> p);
  ShellBuilder& setup(SetupHook hook);
  ShellBuilder& invoke_handler(CommandHandler handler);
  // Builds the application and runs its event loop on this thread. Returns only when building
  // failed (the error text) or when the loop has ended (empty text).
  std::string run(AppConfig config, const RunOptions& options);

 private:
  std::string key_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
};

class Application : public std::enable_shared_from_this<Application> {
 public:
  Application(AppConfig config, std::string key, CommandHandler handler, RunOptions options);
  ~Application();

  const AppConfig& config() const { return config_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // The window's light or dark theme; null before the window exists.
  class WindowTheme* theme() const { return theme_.get(); }

  // Adds a facility to the running application.
  Status register_plugin(std::unique_ptr<Plugin> p);

  // Broadcasts an event to the page. Main thread; see emit_from_any_thread.
  void emit(const std::string& event, const std::string& payload_json);
  // The handle given to commands: emits from any thread.
  std::shared_ptr<AppHandle> handle();

  void quit(int code);
  int exit_code() const { return exit_code_; }

  // Internal: called by the shell's own parts.
  Status create_window(const WindowConfig& w);
  void page_listens();
  void answer_ipc(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request);
  bool is_own_page(WebKitWebView* view) const;

 private:
  void install_scripts();
  void deliver(const std::string& event, const std::string& payload_json);

  AppConfig config_;
  std::string key_;
  CommandHandler handler_;
  RunOptions options_;
  std::map<std::string, std::unique_ptr<Plugin>> plugins_;
  std::unique_ptr<class LocalFileServer> files_;
  std::unique_ptr<class WindowTheme> theme_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool page_ready_ = false;
  std::vector<std::pair<std::string, std::string>> pending_events_;
  int exit_code_ = 0;
  friend class ShellBuilder;
};

// Answers a page request through the custom scheme: any thread, exactly once. Binary answers go
// through `files` when there is one.
std::shared_ptr<Responder> make_scheme_responder(WebKitURISchemeRequest* request, class LocalFileServer* files);

// Our page's own scheme and host.
inline constexpr const char* kAppScheme = "velq";
inline constexpr const char* kAppOrigin = "velq://localhost";

}  // namespace velq
