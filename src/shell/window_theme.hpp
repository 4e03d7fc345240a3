#pragma once
// The window's light or dark theme. The page sets it from the appearance it stores; the shell
// keeps the last choice in the app's data folder, so that at the next start the window and the
// view are painted in the page's background colour before the page itself can paint (the web
// process takes a moment to start, and GTK's and WebKit's own light greys would flash first).
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/workaround_theme_loop.hpp"

namespace velq {

class WindowTheme {
 public:
  // `data_root`: the app's own data folder, where the choice is kept.
  explicit WindowTheme(std::string data_root);
  ~WindowTheme();
  WindowTheme(const WindowTheme&) = delete;
  WindowTheme& operator=(const WindowTheme&) = delete;

  // Applies the kept choice to the process and paints the window and view in its background
  // colour. Call before the page loads.
  void apply_stored(GtkWindow* window, WebKitWebView* view);

  // "dark", "light" or "" (follow the desktop). GTK 3 has no per-window theme: the preference is
  // process-wide and the page's colour scheme follows it.
  void set(const std::string& theme);

 private:
  void paint();

  std::string file_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkCssProvider* css_ = nullptr;  // lives as long as the process's window
  ThemeWrites writes_;
};

}  // namespace velq
