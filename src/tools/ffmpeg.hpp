#pragma once
// Where the media converter lives.
#include <filesystem>
#include <optional>

namespace velq {

// The converter's path: the shipped copy beside the executable first, then the usual system
// places, then PATH; the first regular file wins.
std::optional<std::filesystem::path> find_ffmpeg();

}  // namespace velq
