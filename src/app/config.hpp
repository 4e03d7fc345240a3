#pragma once
// The compiled-in application configuration: package, window, packaging, updater settings,
// security, the embedded page and what the page may call. Built once at start-up, then read-only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"

namespace velq {

struct PackageInfo {
  std::string product_name;
  std::string version;
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::string identifier;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  std::string url;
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

// One facility's commands granted to a set of windows; `url_scope` restricts the opener's
// open_url to addresses matching one of its patterns ("*" matches any run of characters).
struct Permission {
  std::string facility;
  std::vector<std::string> commands;
  std::vector<std::string> url_scope;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<Permission> permissions;
};

struct AppConfig {
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> external_bins;
  std::string frontend_dist;
  std::string dev_url;
  nlohmann::json plugins;  // facility settings by facility name; only "updater"
  std::optional<std::string> csp;
  std::vector<std::string> asset_protocol_scope;
  std::span<const EmbeddedAsset> assets;
  std::span<const std::uint8_t> window_icon_rgba;
  int window_icon_size = 0;
  Capability capability;
};

// Builds the configuration from its fixed values and the page's asset table. A value that does
// not hold (the version text) ends the process.
AppConfig generated_context(std::span<const EmbeddedAsset> assets);

// Body of the start-up thread: builds the configuration into `slot`. A failure ends the process.
void context_thread_body(std::optional<AppConfig>& slot, std::span<const EmbeddedAsset> assets);


}  // namespace velq
