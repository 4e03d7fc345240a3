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
#include "shell/window_settings.hpp"

namespace velq {

struct PackageInfo {
  std::string product_name;
  std::string version;
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::string identifier;
  std::string description;
  std::string package_name;
};

// One plugin's commands granted to a set of windows; `url_scope` restricts the opener's
// open_url to addresses matching one of its patterns ("*" matches any run of characters).
struct Permission {
  std::string plugin;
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
  nlohmann::json plugins;  // plugin settings by plugin name; only "updater"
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
