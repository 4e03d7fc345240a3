#include "shell/bridge_script.hpp"

#include "bridge/args.hpp"
#include "shell/bridge_js.hpp"

namespace velq {

std::string bridge_script(const std::string& key, const std::string& origin, const std::string& file_base) {
  std::string script = kBridgeJs;
  // Values go in as JSON strings, so no text can end the literal it stands in.
  auto replace = [&](const std::string& from, const std::string& to) {
    script.replace(script.find(from), from.size(), json_string(to));
  };
  replace("__KEY__", key);
  replace("__ORIGIN__", origin);
  replace("__FILE_BASE__", file_base);
  return script;
}

}  // namespace velq
