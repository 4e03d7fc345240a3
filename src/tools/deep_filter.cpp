#include "tools/deep_filter.hpp"

namespace velq {
Result<ToolCommand> deep_filter_command() { return fail("not available yet"); }
ToolCommand deep_filter_command_in(const std::filesystem::path& exe_dir) { return ToolCommand{exe_dir / "deep-filter", {}}; }
bool is_regular_file_at(const std::filesystem::path&) { return false; }
}  // namespace velq
