/*
 * Builds the noise remover's command from the executable's folder, and passes on the launcher's
 * failure when that folder is unknown.
 */
#include "tools/deep_filter.hpp"

#include "process/launcher.hpp"

namespace velq {

ToolCommand deep_filter_command_in(const std::filesystem::path& exe_dir) {
  return ToolCommand{exe_dir / "deep-filter", {}};
}

Result<ToolCommand> deep_filter_command() {
  auto dir = executable_dir();
  if (!dir) return std::move(dir).take_error();
  return deep_filter_command_in(*dir);
}

}  // namespace velq
