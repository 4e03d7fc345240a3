/*
 * Keeps the window's light or dark choice in a file in the data folder and paints the window and
 * view to match it. apply_stored reads the file once, writes a kept choice into GTK's process-wide
 * preference, records the window and view, attaches a CSS provider and paints. set later writes a
 * changed choice to the preference and to the file, then paints again. writes_ holds the last
 * choice written, empty while the desktop decides, and paint reads it to pick the colour.
 */
#include "shell/window_theme.hpp"

#include <glib/gstdio.h>

#include "shell/gobj.hpp"

namespace velq {
namespace {

// The page's window background in its dark and light schemes (its body colour).
constexpr const char* kDarkBackground = "#242424";
constexpr const char* kLightBackground = "#fafafb";

bool desktop_prefers_dark() {
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
  GChars owned(name);
  // A theme whose name ends in "-dark" counts as dark even when the preference flag is off.
  return dark || (name && g_str_has_suffix(name, "-dark"));
}

}  // namespace

WindowTheme::WindowTheme(std::string data_root) : file_(std::move(data_root) + "/window-theme") {}

WindowTheme::~WindowTheme() {
  if (css_) g_object_unref(css_);
}

void WindowTheme::apply_stored(GtkWindow* window, WebKitWebView* view) {
  gchar* text = nullptr;
  if (g_file_get_contents(file_.c_str(), &text, nullptr, nullptr)) {
    GChars owned(text);
    const std::string stored = g_strstrip(text);
    // Recording the kept choice here means a later set of the same value writes nothing.
    if (stored == "dark" || stored == "light") {
      (void)writes_.changes_to(stored);
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", stored == "dark", nullptr);
    }
  }
  window_ = window;
  view_ = view;
  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  paint();
}

void WindowTheme::paint() {
  if (!view_ || !css_) return;
  const bool dark = writes_.current().empty() ? desktop_prefers_dark() : writes_.current() == "dark";
  const char* colour = dark ? kDarkBackground : kLightBackground;
  GdkRGBA rgba;
  gdk_rgba_parse(&rgba, colour);
  webkit_web_view_set_background_color(view_, &rgba);
  // The window shows before the view has anything to draw.
  const std::string rule = std::string("window { background-color: ") + colour + "; }";
  gtk_css_provider_load_from_data(css_, rule.c_str(), -1, nullptr);
}

void WindowTheme::set(const std::string& theme) {
  if (!writes_.changes_to(theme)) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (theme.empty()) gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  else g_object_set(settings, "gtk-application-prefer-dark-theme", theme == "dark", nullptr);
  if (theme.empty()) {
    // Following the desktop removes the file, so the next start also follows the desktop.
    g_remove(file_.c_str());
  } else {
    GChars folder(g_path_get_dirname(file_.c_str()));
    g_mkdir_with_parents(folder.get(), 0700);
    if (!g_file_set_contents(file_.c_str(), theme.c_str(), -1, nullptr))
      g_warning("cannot keep the window theme in %s", file_.c_str());
  }
  paint();
}

}  // namespace velq
