/*
 * Answers the tool-status and audio-name commands at once. The status reports the noise remover as
 * present only if its file exists, and gives the converter's path as lossy UTF-8 text.
 */
#include "tools/commands.hpp"

#include "ipc/args.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"
#include "tools/audio_ext.hpp"
#include "tools/deep_filter.hpp"
#include "tools/ffmpeg.hpp"

namespace velq {

std::string tool_status_json(bool deep_filter, const std::optional<std::filesystem::path>& ffmpeg) {
  std::string out = "{\"deep_filter\":";
  out += deep_filter ? "true" : "false";
  out += ",\"ffmpeg\":";
  // Paths reach the page as text; bytes that are not UTF-8 become U+FFFD there.
  out += ffmpeg ? json_string(utf8_lossy(ffmpeg->native())) : "null";
  out += '}';
  return out;
}

Result<std::string> check_tools_command(const Payload&) {
  auto deep = deep_filter_command();
  // If the executable's folder is unknown, this reads as absent rather than as a failed command.
  const bool deep_filter = deep && is_regular_file_at(deep->program);
  return tool_status_json(deep_filter, find_ffmpeg());
}

Result<std::string> is_audio_file_command(const Payload& args) {
  auto path = arg_string(args, "is_audio_file", "path");
  // A missing or mistyped argument fails with the argument reader's own error.
  if (!path) return std::move(path).take_error();
  // The answer is the JSON literal text.
  return std::string(is_audio_file(*path) ? "true" : "false");
}

}  // namespace velq
