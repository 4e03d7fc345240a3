#pragma once
// Commands that answer at once from the external-program lookups.
#include <filesystem>
#include <optional>
#include <string>

#include "ipc/call.hpp"
#include "text/result.hpp"

namespace velq {

// check_tools {} -> ToolStatus JSON text
Result<std::string> check_tools_command(const Payload& args);
// is_audio_file {path} -> true / false
Result<std::string> is_audio_file_command(const Payload& args);

// {"deep_filter":..,"ffmpeg":"path" or null}, the path as lossy UTF-8 text.
std::string tool_status_json(bool deep_filter, const std::optional<std::filesystem::path>& ffmpeg);

}  // namespace velq
