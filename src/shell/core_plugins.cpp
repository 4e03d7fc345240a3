/*
 * Three built-in facilities answer the page's commands from the application's state. "app" reads
 * package details from the config, "event" turns the page's listen and emit calls into calls on
 * the application, and "window" reads or changes the GTK window. Each handle answers its responder
 * once: it resolves with JSON text, or rejects with a message naming any command it does not know.
 * core_plugins hands the three out together, and string_member is the shared reader of optional
 * string arguments.
 */
#include "shell/core_plugins.hpp"

#include "bridge/args.hpp"
#include "shell/window_theme.hpp"

namespace velq {

std::string string_member(const Json& args, const char* key) {
  // Args that are not an object, and members that are missing or not strings (numbers, null), give
  // empty text, so callers only need to test for emptiness.
  if (!args.is_object()) return {};
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

namespace {

class AppPlugin : public Plugin {
 public:
  std::string name() const override { return "app"; }
  void handle(Application& app, const std::string& command, const Json&, std::shared_ptr<Responder> r) override {
    const PackageInfo& p = app.config().package;
    // Strings go out through json_string, so a name holding quotes still arrives as one JSON
    // literal.
    if (command == "version") r->resolve_json(json_string(p.version));
    else if (command == "name") r->resolve_json(json_string(p.product_name));
    else if (command == "identifier") r->resolve_json(json_string(p.identifier));
    else if (command == "shell_version") r->resolve_json(json_string(p.version));
    else if (command == "bundle_type") r->resolve_json("null");
    else if (command == "supports_multiple_windows") r->resolve_json("false");
    else r->reject("app." + command + " is not supported");
  }
};

class EventPlugin : public Plugin {
 public:
  std::string name() const override { return "event"; }
  void handle(Application& app, const std::string& command, const Json& args, std::shared_ptr<Responder> r) override {
    if (command == "listen") {
      app.page_listens();
      // The page's handler id is echoed back as the listener's id; a missing or non-number
      // handler, or args that are not an object, answer 0.
      const Json handler = args.is_object() ? args.value("handler", Json(0)) : Json(0);
      r->resolve_json(handler.is_number() ? handler.dump() : "0");
    } else if (command == "unlisten") {
      r->resolve_json("null");
    } else if (command == "emit" || command == "emit_to") {
      const std::string event = string_member(args, "event");
      // Returning here also guards the next line: a non-empty event means args is an object, which
      // args.value needs.
      if (event.empty()) return r->reject("emit needs an event name");
      const Json payload = args.value("payload", Json());
      // The replace handler turns bytes that are not valid UTF-8 into a replacement mark instead
      // of throwing, so any payload can be sent; emit and emit_to are handled alike.
      app.emit(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
      r->resolve_json("null");
    } else {
      r->reject("event." + command + " is not supported");
    }
  }
};

class WindowPlugin : public Plugin {
 public:
  std::string name() const override { return "window"; }
  void handle(Application& app, const std::string& command, const Json& args, std::shared_ptr<Responder> r) override {
    GtkWindow* w = app.window();
    // Every command below needs the window, so a missing one rejects them all up front.
    if (!w) return r->reject("The window is gone");
    if (command == "set_theme") {
      const Json theme = args.is_object() ? args.value("theme", Json()) : Json();
      // Only null, "dark" or "light" pass; any other value, non-strings included, is rejected, so
      // get<std::string> below only meets strings, and null is passed on as empty text.
      if (!theme.is_null() && theme != "dark" && theme != "light") return r->reject("Unknown theme: " + theme.dump());
      if (app.theme()) app.theme()->set(theme.is_null() ? "" : theme.get<std::string>());
      return r->resolve_json("null");
    }
    if (command == "title") return r->resolve_json(json_string(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""));
    if (command == "inner_size" || command == "outer_size") {
      int width = 0, height = 0;
      if (command == "inner_size") {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(app.view()), &a);
        width = a.width;
        height = a.height;
      } else {
        gtk_window_get_size(w, &width, &height);
      }
      // Sizes are given in device pixels: an 800 by 600 size at scale 2 answers 1600 by 1200,
      // where inner_size is the web view's area and outer_size the window's.
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return r->resolve_json(Json{{"width", width * scale}, {"height", height * scale}}.dump());
    }
    // The ".0" suffix makes the integer scale read as a float, so 2 is sent as 2.0.
    if (command == "scale_factor") return r->resolve_json(std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(w))) + ".0");
    if (command == "theme") {
      gboolean dark = FALSE;
      // Reads the GTK-wide dark preference, not the value last given to set_theme.
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return r->resolve_json(dark ? "\"dark\"" : "\"light\"");
    }
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // Before the window has a GDK window the state is empty, so the fullscreen, minimized and
    // always-on-top flags below answer false.
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    auto flag = [&](bool v) { r->resolve_json(v ? "true" : "false"); };
    if (command == "is_fullscreen") return flag(state & GDK_WINDOW_STATE_FULLSCREEN);
    if (command == "is_minimized") return flag(state & GDK_WINDOW_STATE_ICONIFIED);
    if (command == "is_maximized") return flag(gtk_window_is_maximized(w));
    if (command == "is_focused") return flag(gtk_window_is_active(w));
    if (command == "is_decorated") return flag(gtk_window_get_decorated(w));
    if (command == "is_resizable") return flag(gtk_window_get_resizable(w));
    if (command == "is_maximizable" || command == "is_minimizable" || command == "is_enabled") return flag(true);
    if (command == "is_closable") return flag(gtk_window_get_deletable(w));
    if (command == "is_visible") return flag(gtk_widget_get_visible(GTK_WIDGET(w)));
    if (command == "is_always_on_top") return flag(state & GDK_WINDOW_STATE_ABOVE);
    if (command == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
      else gtk_window_maximize(w);
      return r->resolve_json("null");
    }
    r->reject("window." + command + " is not supported");
  }
};

}  // namespace

// The facilities come in the order app, event, window.
std::vector<std::unique_ptr<Plugin>> core_plugins() {
  std::vector<std::unique_ptr<Plugin>> v;
  v.push_back(std::make_unique<AppPlugin>());
  v.push_back(std::make_unique<EventPlugin>());
  v.push_back(std::make_unique<WindowPlugin>());
  return v;
}

}  // namespace velq
