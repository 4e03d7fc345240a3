#pragma once
// The one window: a GTK window holding the web view that shows the page. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/signal_connection.hpp"
#include "shell/window_settings.hpp"

namespace velq {

class WindowTheme;

struct WindowHooks {
  std::function<void(WebKitURISchemeRequest*)> scheme;  // every request of our scheme
  std::function<void()> loading;                        // a new document starts loading
  std::function<void(const std::string& event, const std::string& payload_json)> emit;
};

class Window {
 public:
  // `data_root` and `cache_root`: the app's own folders. `scripts` are injected into every
  // document before its own scripts, all of them given here, so none can come too late. The icon:
  // the icon theme's `icon_name` when the theme has it, else the compiled-in pixels.
  Window(const WindowConfig& settings, const ProductInfo& product, const std::string& icon_name,
         std::span<const std::uint8_t> icon_rgba, int icon_size, const std::string& data_root,
         const std::string& cache_root, const std::vector<std::string>& scripts, bool automation, WindowHooks hooks);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Null once the window has been destroyed.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  WindowState state() const;
  void toggle_maximize();
  // "dark", "light" or "" (follow the desktop).
  void set_theme(const std::string& theme);
  void run_script(const std::string& script);

 private:
  void allow_automation();
  void set_icon(const std::string& name, std::span<const std::uint8_t> rgba, int size);

  WindowHooks hooks_;
  WebKitWebContext* context_ = nullptr;  // lives as long as the process
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<WindowTheme> theme_;
  ProductInfo product_;
  std::vector<SignalConnection> connections_;  // last: undone before the rest goes
};

}  // namespace velq
