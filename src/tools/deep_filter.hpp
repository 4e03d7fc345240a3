#pragma once
// The noise remover, shipped beside the executable as "deep-filter".
#include <filesystem>

#include "text/result.hpp"
#include "process/tool_command.hpp"

namespace velq {

// A ToolCommand for "deep-filter" in the running executable's folder, no arguments yet. Fails
// with the launcher's text when the executable's folder cannot be determined. The file itself is
// not examined.
Result<ToolCommand> deep_filter_command();
// The same for a given executable folder (tests).
ToolCommand deep_filter_command_in(const std::filesystem::path& exe_dir);

}  // namespace velq
