#pragma once
// What the app tells the shell about its window, and what it may ask of it; no GTK here.
#include <string>

namespace velq {

// The window's settings as the shell applies them.
struct WindowSettings {
  std::string name;  // the widget's name
  std::string url;   // the page's path below our origin
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool centered = false, resizable = true, decorated = true, closable = true;
  bool visible = true, focus_on_map = true, focusable = true;
  bool fullscreen = false, maximized = false, keep_above = false, skip_taskbar = false;
  bool report_drops = true;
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
