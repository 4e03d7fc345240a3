/*
 * Implements the page-facing plugins as closures keyed by plugin name. handle finds the plugin
 * named in the parsed call and passes it the command, the arguments and a shared responder. Each
 * handler answers once, with JSON text or a rejection, either at once or from a shell callback
 * that holds the responder. The event, window, dialog and process handlers capture the Shell by
 * reference, so the Shell must outlive them. The app handler keeps its own copy of the package
 * info.
 */
#include "app/plugin_commands.hpp"

#include "ipc/args.hpp"
#include "shell/opener.hpp"
#include "shell/restart.hpp"
#include "shell/shell.hpp"

namespace velq {
namespace {

using R = std::shared_ptr<Responder>;

PluginHandler app_plugin(const PackageInfo& p) {
  // version and shell_version both give the app's version string; any command not listed is
  // rejected by name.
  return [p](const std::string& command, const Json&, R r) {
    if (command == "version" || command == "shell_version") r->resolve_json(json_string(p.version));
    else if (command == "name") r->resolve_json(json_string(p.product_name));
    else if (command == "identifier") r->resolve_json(json_string(p.identifier));
    else if (command == "bundle_type") r->resolve_json("null");
    else if (command == "supports_multiple_windows") r->resolve_json("false");
    else r->reject("app." + command + " is not supported");
  };
}

PluginHandler event_plugin(Shell& shell) {
  return [&shell](const std::string& command, const Json& args, R r) {
    if (command == "listen") {
      shell.page_listens();
      // The listener id the page sent is echoed back when it is a number, else 0; unlisten below
      // keeps no state and only answers null.
      const Json handler = args.is_object() ? args.value("handler", Json(0)) : Json(0);
      r->resolve_json(handler.is_number() ? handler.dump() : "0");
    } else if (command == "unlisten") {
      r->resolve_json("null");
    } else if (command == "emit" || command == "emit_to") {
      const std::string event = string_member(args, "event");
      if (event.empty()) return r->reject("emit needs an event name");
      // args is an object here because string_member found a name. A missing payload is sent as
      // null, and invalid UTF-8 is replaced rather than making the dump fail.
      const Json payload = args.value("payload", Json());
      shell.emit(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
      r->resolve_json("null");
    } else {
      r->reject("event." + command + " is not supported");
    }
  };
}

PluginHandler window_plugin(Shell& shell) {
  return [&shell](const std::string& command, const Json& args, R r) {
    // Checked before every command, so each window call fails once the window is gone.
    if (!shell.has_window()) return r->reject("The window is gone");
    if (command == "set_theme") {
      const Json theme = args.is_object() ? args.value("theme", Json()) : Json();
      // Only "dark", "light" or null pass. Null is passed to the shell as the empty theme, and
      // "blue" is refused as Unknown theme: "blue".
      if (!theme.is_null() && theme != "dark" && theme != "light") return r->reject("Unknown theme: " + theme.dump());
      shell.set_theme(theme.is_null() ? "" : theme.get<std::string>());
      return r->resolve_json("null");
    }
    if (command == "internal_toggle_maximize") {
      shell.toggle_maximize();
      return r->resolve_json("null");
    }
    // The remaining queries all read this one snapshot of the window's state.
    const WindowState s = shell.window_state();
    if (command == "title") return r->resolve_json(json_string(s.title));
    if (command == "inner_size") return r->resolve_json(Json{{"width", s.inner_width}, {"height", s.inner_height}}.dump());
    if (command == "outer_size") return r->resolve_json(Json{{"width", s.outer_width}, {"height", s.outer_height}}.dump());
    if (command == "scale_factor") return r->resolve_json(std::to_string(s.scale) + ".0");
    if (command == "theme") return r->resolve_json(s.desktop_dark ? "\"dark\"" : "\"light\"");
    // maximizable, minimizable and enabled always answer true, whatever the window's state.
    const std::map<std::string, bool> flags = {
        {"is_fullscreen", s.fullscreen}, {"is_minimized", s.minimized},   {"is_maximized", s.maximized},
        {"is_focused", s.focused},       {"is_decorated", s.decorated},   {"is_resizable", s.resizable},
        {"is_maximizable", true},        {"is_minimizable", true},        {"is_enabled", true},
        {"is_closable", s.closable},     {"is_visible", s.visible},       {"is_always_on_top", s.always_on_top},
    };
    if (auto it = flags.find(command); it != flags.end()) return r->resolve_json(it->second ? "true" : "false");
    r->reject("window." + command + " is not supported");
  };
}

PluginHandler opener_plugin() {
  return [](const std::string& command, const Json& args, R r) {
    if (command == "open_url") {
      // A missing url becomes the empty string; the permit has already matched any given url
      // against the opener's patterns.
      auto opened = open_in_default_app(string_member(args, "url"));
      return opened ? r->resolve_json("null") : r->reject(opened.error());
    }
    if (command == "reveal_item_in_dir") {
      const std::string path = string_member(args, "path");
      // Only a path starting with '/' is revealed; the answer comes later from the callback, which
      // holds the responder.
      if (path.empty() || !path.starts_with('/')) return r->reject("reveal_item_in_dir needs an absolute path");
      return reveal_item_in_dir(path, [r](Status shown) { shown ? r->resolve_json("null") : r->reject(shown.error()); });
    }
    r->reject("opener." + command + " is not supported");
  };
}

PluginHandler dialog_plugin(Shell& shell) {
  return [&shell](const std::string& command, const Json& args, R r) {
    if (command == "message") {
      shell.show_message(string_member(args, "title"), string_member(args, "message"));
      return r->resolve_json("null");
    }
    if (command != "open") return r->reject("dialog." + command + " is not supported");
    OpenDialog options;
    // Absent flags default to false, and args that are not an object give false without being
    // read.
    options.directory = args.is_object() && args.value("directory", false);
    options.multiple = args.is_object() && args.value("multiple", false);
    options.title = string_member(args, "title");
    options.start = string_member(args, "defaultPath");
    if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
      // Filter entries that are not objects, and extensions that are not strings, are skipped
      // rather than refused.
      for (const Json& f : args["filters"]) {
        if (!f.is_object()) continue;
        FileFilter filter{string_member(f, "name"), {}};
        if (f.contains("extensions") && f["extensions"].is_array())
          for (const Json& e : f["extensions"])
            if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        options.filters.push_back(std::move(filter));
      }
    }
    // A cancelled dialog (no paths) answers null. A multiple choice answers an array, and a single
    // choice its first path, or null when the list is empty.
    shell.choose_paths(options, [r, multiple = options.multiple](std::optional<std::vector<std::string>> paths) {
      if (!paths) r->resolve_json("null");
      else if (multiple) r->resolve_json(json_string_array(*paths));
      else r->resolve_json(paths->empty() ? "null" : json_string(paths->front()));
    });
  };
}

}  // namespace

std::string string_member(const Json& args, const char* key) {
  if (!args.is_object()) return {};
  // find on the const object reads without inserting a member.
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

PluginCommands::PluginCommands(const AppConfig& config, Shell& shell) {
  handlers_["app"] = app_plugin(config.package);
  handlers_["event"] = event_plugin(shell);
  handlers_["window"] = window_plugin(shell);
  handlers_["opener"] = opener_plugin();
  // process is not registered here; process_plugin's handler has to be added through add.
  handlers_["dialog"] = dialog_plugin(shell);
}

Status PluginCommands::add(const std::string& name, PluginHandler handler) {
  // A duplicate name is refused, and the existing handler stays.
  if (handlers_.count(name)) return fail("a plugin named " + name + " is already registered");
  handlers_[name] = std::move(handler);
  return ok_status();
}

void PluginCommands::handle(const PluginCall& call, const Json& args, std::shared_ptr<Responder> responder) const {
  auto it = handlers_.find(call.plugin);
  if (it == handlers_.end()) return responder->reject("The facility " + call.plugin + " is not available");
  it->second(call.command, args, std::move(responder));
}

BridgeCommands bridge_commands() {
  return {"plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url"};
}

PluginHandler process_plugin(Shell& shell) {
  return [&shell](const std::string& command, const Json&, R r) {
    if (command != "restart") return r->reject("process." + command + " is not supported");
    // A failed start rejects and leaves this process running; otherwise the page is answered
    // before shell.quit() is called.
    if (auto started = start_new_copy(); !started) return r->reject(started.error());
    r->resolve_json("null");
    shell.quit();
  };
}

}  // namespace velq
