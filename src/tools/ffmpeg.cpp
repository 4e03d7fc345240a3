#include "tools/ffmpeg.hpp"

namespace velq {
std::optional<std::filesystem::path> find_ffmpeg() { return std::nullopt; }
FfmpegSearch default_ffmpeg_search() { return {}; }
std::optional<std::filesystem::path> find_ffmpeg_in(const FfmpegSearch&) { return std::nullopt; }
}  // namespace velq
