#pragma once
// What the page may call on the shell's plugins: every "plugin:<plugin>|<command>" call is
// checked here against the configuration's allowed list before any plugin sees it.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/config.hpp"
#include "text/result.hpp"

namespace velq {

struct PluginCall {
  std::string plugin;
  std::string command;
};

// "plugin:dialog|open" -> {dialog, open}; anything else -> none (one of our own commands).
std::optional<PluginCall> parse_plugin_call(std::string_view name);

// True when `pattern` matches `text`, "*" standing for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

// Success, or the refusal text the page receives.
Status check_permission(const AppConfig& config, std::string_view window, const PluginCall& call,
                        const nlohmann::json& args);

// The shell's permit: plugin calls are checked for the window "main"; the app's own commands
// need no entry and are always admitted.
Status permit_call(const AppConfig& config, std::string_view command, const nlohmann::json& args);

}  // namespace velq
