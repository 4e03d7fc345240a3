#include "shell/bridge_script.hpp"

#include "ipc/args.hpp"
#include "shell/bridge_js.hpp"

namespace velq {

std::string bridge_script(const std::string& key, const std::string& origin, const std::string& file_base,
                          const BridgeCommands& commands) {
  std::string script = kBridgeJs;
  // Values go in as JSON strings, so no text can end the literal it stands in. The placeholders
  // come in this order, and each search starts past the value put in before, so no value is taken
  // for a placeholder.
  size_t from = 0;
  auto replace = [&](const std::string& placeholder, const std::string& value) {
    const std::string literal = json_string(value);
    from = script.find(placeholder, from);
    script.replace(from, placeholder.size(), literal);
    from += literal.size();
  };
  replace("__KEY__", key);
  replace("__ORIGIN__", origin);
  replace("__FILE_BASE__", file_base);
  replace("__LISTEN__", commands.listen);
  replace("__UNLISTEN__", commands.unlisten);
  replace("__OPEN_URL__", commands.open_url);
  return script;
}

}  // namespace velq
