/*
 * Gates plugin calls from the page. permit_call parses the command name, and only names of the
 * form plugin:<plugin>|<command> reach check_permission. That check needs the window to be in the
 * capability's window list and the command to be listed under its plugin. For opener's open_url it
 * also needs a URL that matches one of that entry's patterns.
 */
#include "app/permissions.hpp"

#include <algorithm>

namespace velq {

std::optional<PluginCall> parse_plugin_call(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const size_t bar = name.find('|');
  // Rejects a missing bar and an empty plugin or command, as in "plugin:|open" or
  // "plugin:dialog|"; the command keeps any later bars.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return PluginCall{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last star.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] != '*' && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Status check_permission(const AppConfig& config, std::string_view window, const PluginCall& call,
                        const nlohmann::json& args) {
  const std::string full = "plugin:" + call.plugin + "|" + call.command;
  const Capability& cap = config.capability;
  const bool window_granted = std::find(cap.windows.begin(), cap.windows.end(), window) != cap.windows.end();
  const Permission* granted = nullptr;
  if (window_granted) {
    // When several entries match, the last one's URL scope is the one used below.
    for (const Permission& p : cap.permissions)
      if (p.plugin == call.plugin &&
          std::find(p.commands.begin(), p.commands.end(), call.command) != p.commands.end())
        granted = &p;
  }
  if (!granted) return fail(full + " is not allowed");

  if (call.plugin == "opener" && call.command == "open_url") {
    const nlohmann::json* url = args.is_object() && args.contains("url") ? &args["url"] : nullptr;
    if (!url || !url->is_string()) return fail("open_url needs a url");
    const std::string& text = url->get_ref<const std::string&>();
    const bool in_scope = std::any_of(granted->url_scope.begin(), granted->url_scope.end(),
                                      [&](const std::string& pat) { return glob_match(pat, text); });
    if (!in_scope) return fail("Not allowed to open " + text + ": only web, mail and telephone addresses open");
  }
  return ok_status();
}

Status permit_call(const AppConfig& config, std::string_view command, const nlohmann::json& args) {
  auto plugin = parse_plugin_call(command);
  return plugin ? check_permission(config, "main", *plugin, args) : ok_status();
}

}  // namespace velq
