/*
 * Runs the desktop shell. It starts GTK, then the loopback file server, then builds the IPC
 * endpoint and event delivery around one random key, and opens the window from a high-priority
 * idle callback once gtk_main runs. The window's hooks send scheme requests to
 * answer_scheme_request with the IPC endpoint and assets, and send load starts and emits to
 * EventDelivery, whose scripts go back into the window. ShellHandle lets other threads emit by
 * posting to the main thread through a weak pointer.
 */
#include "shell/shell.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "shell/bridge_script.hpp"
#include "shell/window.hpp"
#include "shell/event_delivery.hpp"
#include "shell/file_server.hpp"
#include "shell/gobj.hpp"
#include "shell/main_thread.hpp"
#include "shell/scheme.hpp"
#include "process/fatal.hpp"
#include "process/sys_call.hpp"
#include "text/paths.hpp"

namespace velq {
namespace {

// Only a weak pointer is held, so a handle that a command keeps after the Shell is gone makes emit
// do nothing.
class ShellHandle : public AppHandle {
 public:
  explicit ShellHandle(std::weak_ptr<Shell> shell) : shell_(std::move(shell)) {}
  void emit(std::string_view event, std::string payload_json) override {
    post_main([shell = shell_, event = std::string(event), payload = std::move(payload_json)] {
      if (auto s = shell.lock()) s->emit(event, payload);
    });
  }

 private:
  std::weak_ptr<Shell> shell_;
};

std::string random_key() {
  unsigned char bytes[32];
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop runs until all 32 are filled; an
  // error ends the process.
  while (got < sizeof bytes) {
    ssize_t n = VELQ_SYS(getrandom, bytes + got, sizeof bytes - got, 0);
    if (n < 0) fatal(std::string("cannot draw random bytes for the page bridge: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  // Each byte becomes two lowercase hex digits, high nibble first, so 32 bytes give a 64-character
  // key; e.g. 0xa7 gives "a7".
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

// Why no display opened, in terms of the variables that choose one.
std::string display_failure() {
  std::string tried;
  // Only variables set to a non-empty value are listed; e.g. with only DISPLAY=:0 set, the result
  // is "nothing answers at DISPLAY=:0".
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = g_getenv(name);
    if (!value || !*value) continue;
    if (!tried.empty()) tried += ", ";
    tried += std::string(name) + "=" + value;
  }
  return tried.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set" : "nothing answers at " + tried;
}

}  // namespace

Shell::Shell(ShellConfig config) : config_(std::move(config)), key_(random_key()) {}

Shell::~Shell() = default;

std::shared_ptr<AppHandle> Shell::handle() { return std::make_shared<ShellHandle>(weak_from_this()); }

Status Shell::run(Permit permit, CommandHandler handler, std::function<void()> ready) {
  // The page is painted on the CPU (see Window). Said this way before WebKit starts, it also spares
  // this process from setting up a GL display that nothing uses, which held back the first frame.
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  GError* err = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &err)) {
    if (err) g_error_free(err);  // GTK's text names only the X display; ours says what was tried
    return fail(display_failure());
  }

  // The file server gets a key of its own. If it fails to start, only a warning is logged: the
  // shell runs on without files_, and then it passes no offer function and an empty base URL.
  auto files = LocalFileServer::start(random_key(), config_.may_serve_file);
  if (files) files_ = std::move(files).value();
  else g_warning("%s", files.error().c_str());
  OfferBytes offer;
  if (files_) offer = [files = files_.get()](Bytes bytes) { return files->offer_bytes(std::move(bytes)); };
  ipc_ = std::make_unique<IpcEndpoint>(key_, std::move(permit), std::move(handler), std::move(offer), handle());
  // Scripts are dropped while window_ is still null, before open_window has run.
  events_ = std::make_unique<EventDelivery>(key_, [this](const std::string& script) {
    if (window_) window_->run_script(script);
  });

  struct Ready {
    Shell* shell;
    std::function<void()> ready;
  };
  // The window and the ready hook come once the loop runs, so that every page call is handled
  // after the hook has finished.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Ready*>(data);
        r->shell->open_window();
        if (r->ready) r->ready();
        return G_SOURCE_REMOVE;
      },
      new Ready{this, std::move(ready)}, [](gpointer data) { delete static_cast<Ready*>(data); });
  // Blocks until quit or the window's destroy handler calls gtk_main_quit; run then reports
  // success.
  gtk_main();
  return ok_status();
}

void Shell::open_window() {
  const std::string data_root = app_data_folder(config_.identifier).string();
  const std::string cache_root = std::string(g_get_user_cache_dir()) + "/" + config_.identifier;
  WindowHooks hooks;
  // window_ stays null until the Window constructor has returned, so the view passed on may be
  // null.
  hooks.scheme = [this](WebKitURISchemeRequest* request) {
    answer_scheme_request(request, window_ ? window_->view() : nullptr, *ipc_, config_.assets);
  };
  hooks.loading = [this] { events_->page_loading(); };
  hooks.emit = [this](const std::string& event, const std::string& payload) { emit(event, payload); };
  // The bridge script is given the shared key, the app origin and the file server's base URL,
  // which is empty when the server did not start.
  const std::string script = bridge_script(key_, kAppOrigin, files_ ? files_->base_url() : std::string(),
                                           config_.bridge_commands);
  // The app's icon in the icon theme goes by its identifier.
  window_ = std::make_unique<Window>(config_.window, config_.product, config_.identifier, config_.icon_rgba,
                                     config_.icon_size, data_root, cache_root, std::vector<std::string>{script},
                                     config_.automation, std::move(hooks));
}

void Shell::emit(const std::string& event, const std::string& payload_json) { events_->emit(event, payload_json); }

void Shell::page_listens() { events_->page_listens(); }

void Shell::quit() { gtk_main_quit(); }

// The GTK window is checked as well, because the destroy handler clears it on close while window_
// itself stays.
bool Shell::has_window() const { return window_ && window_->gtk_window(); }
WindowState Shell::window_state() const { return window_ ? window_->state() : WindowState(); }
void Shell::toggle_maximize() {
  if (window_) window_->toggle_maximize();
}
void Shell::set_theme(const std::string& theme) {
  if (window_) window_->set_theme(theme);
}
void Shell::show_message(const std::string& title, const std::string& message) {
  velq::show_message(window_ ? window_->gtk_window() : nullptr, title, message);
}
void Shell::choose_paths(const OpenDialog& options,
                         std::function<void(std::optional<std::vector<std::string>>)> done) {
  velq::choose_paths(window_ ? window_->gtk_window() : nullptr, options, std::move(done));
}

}  // namespace velq
