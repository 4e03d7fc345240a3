/*
 * Builds the compiled-in AppConfig from fixed package, window, packaging and updater values, the
 * page's asset table, the window icon, and one capability that grants the page plugin commands for
 * the window "main". parse_semver fills the numeric version fields from the version text and ends
 * the process when the text does not parse, so a configuration with a bad version is never
 * returned. context_thread_body wraps generated_context so a start-up thread can fill an optional
 * slot.
 */
#include "app/config.hpp"

#include "app/build_settings.hpp"
#include "app/window_icon.hpp"
#include "process/fatal.hpp"
#include "update/version.hpp"

namespace velq {
namespace {

// Accepts only a plain major.minor.patch version: a pre-release or build suffix, as in
// "1.2.3-rc.1" or "1.2.3+7", is as fatal as unparsable text, while "1.2.3" sets the fields to 1, 2
// and 3.
void parse_semver(PackageInfo& p) {
  const auto v = update::parse_semver(p.version);
  if (!v || !v->pre.empty() || !v->build.empty()) fatal("invalid version " + p.version);
  // These reads rely on fatal ending the process, because v is empty after a failed parse.
  p.version_major = static_cast<int>(v->major);
  p.version_minor = static_cast<int>(v->minor);
  p.version_patch = static_cast<int>(v->patch);
}

// Each entry holds a plugin, its command names and its URL patterns. check_permission admits
// plugin:<plugin>|<command> only when the command is listed under its plugin. Only opener has
// patterns, and they limit open_url to mail, telephone and web addresses.
std::vector<Permission> page_permissions() {
  return {
      {"app",
       {"version", "name", "identifier", "shell_version", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"},
       {}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"window",
       {"get_all_windows", "inner_position", "outer_position", "inner_size", "outer_size", "scale_factor", "title",
        "theme", "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point",
        "cursor_position", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
        "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
        "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize", "set_theme"},
       {}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}, {}},
      {"path", {"resolve", "resolve_directory", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}, {}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
      {"resources", {"close"}, {}},
      {"menu",
       {"new", "create_default", "get", "items", "text", "append", "prepend", "insert", "remove", "remove_at",
        "popup", "is_checked", "is_enabled", "set_checked", "set_enabled", "set_text", "set_icon",
        "set_accelerator", "set_as_app_menu", "set_as_window_menu", "set_as_help_menu_for_nsapp",
        "set_as_windows_menu_for_nsapp"},
       {}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
      {"dialog", {"open", "save", "message"}, {}},
      {"opener", {"open_url", "reveal_item_in_dir"}, {"mailto:*", "tel:*", "http://*", "https://*"}},
      {"updater", {"check", "download", "install", "download_and_install"}, {}},
      {"process", {"restart"}, {}},
      // The page cannot start programs: no plugin that starts them is granted.
  };
}

}  // namespace

AppConfig generated_context(std::span<const EmbeddedAsset> assets) {
  AppConfig c;
  // The version numbers start at zero and are filled from VELQ_VERSION by parse_semver below.
  c.package = {"Velquarion Audio", VELQ_VERSION, 0, 0, 0, "com.velquarion.audio",
               "Simple audio toolkit with on device noise reduction", "velquarion-audio"};
  parse_semver(c.package);

  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Velquarion Audio";
  w.width = 900;
  w.height = 640;
  w.min_width = 720;
  w.min_height = 520;
  c.windows.push_back(w);

  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.external_bins = {"binaries/deep-filter", "binaries/velquarion-ffmpeg"};
  c.frontend_dist = "../dist";
  c.dev_url = "http://localhost:1420";

  c.plugins = nlohmann::json::object();
  c.plugins["updater"] = {
      {"endpoints", nlohmann::json::array({VELQ_UPDATER_ENDPOINT})},
      {"pubkey", VELQ_UPDATER_PUBKEY},
      {"windows", {{"installMode", "passive"}}},
  };

  c.csp = std::nullopt;
  c.asset_protocol_scope = {"**"};
  // Only the span is kept, so the asset table must outlive the configuration.
  c.assets = assets;
  c.window_icon_rgba = window_icon_rgba();
  c.window_icon_size = 32;

  c.capability.identifier = "default";
  // "main" must match both the window label above and the window that permit_call checks; if it
  // does not, every plugin call from the page is refused.
  c.capability.windows = {"main"};
  c.capability.permissions = page_permissions();
  return c;
}

void context_thread_body(std::optional<AppConfig>& slot, std::span<const EmbeddedAsset> assets) {
  slot = generated_context(assets);
}

}  // namespace velq
