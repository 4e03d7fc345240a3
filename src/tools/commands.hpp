#pragma once
// Commands that answer at once from the external-program lookups.
#include <string>

#include "bridge/call.hpp"
#include "text/result.hpp"

namespace velq {

// check_tools {} -> ToolStatus JSON text
Result<std::string> check_tools_command(const Payload& args);
// is_audio_file {path} -> true / false
Result<std::string> is_audio_file_command(const Payload& args);

}  // namespace velq
