#include "tools/ffmpeg.hpp"

namespace velq {
std::optional<std::filesystem::path> find_ffmpeg() { return std::nullopt; }
}  // namespace velq
