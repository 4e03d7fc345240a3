#include "tools/commands.hpp"

namespace velq {

Result<std::string> check_tools_command(const Payload&) { return fail("check_tools is not available yet"); }
Result<std::string> is_audio_file_command(const Payload&) { return fail("is_audio_file is not available yet"); }

}  // namespace velq
