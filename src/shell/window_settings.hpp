#pragma once
// What the app tells the shell about its window, and what it may ask of it; no GTK here.
#include <optional>
#include <string>

namespace velq {

// The window as the app configures it; the shell applies what GTK can express.
struct WindowConfig {
  std::string label;  // the widget's name
  std::string url;    // the page's path below our origin
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true;
  bool visible = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false, always_on_top = false, transparent = false;
  bool skip_taskbar = false, content_protected = false;
  bool drag_drop_enabled = true;
  std::optional<std::string> theme;  // none: follow the desktop
  bool create = true;
};

// Who the WebDriver session is told it drives.
struct ProductInfo {
  std::string name;
  int major = 0, minor = 0, patch = 0;
};

struct WindowState {
  std::string title;
  int inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0;  // device pixels
  int scale = 1;
  bool desktop_dark = false;
  bool fullscreen = false, minimized = false, maximized = false, focused = false, decorated = false;
  bool resizable = false, closable = false, visible = false, always_on_top = false;
};

}  // namespace velq
