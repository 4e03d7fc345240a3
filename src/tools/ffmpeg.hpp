#pragma once
// Where the media converter lives.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velq {

// The converter's path: the shipped copy beside the executable first, then the usual system
// places, then PATH; the first regular file wins.
std::optional<std::filesystem::path> find_ffmpeg();

// What a missing converter reads as: a job's failure says how to mend it; the sound picture's
// shorter text stands on one line under the picture.
inline constexpr const char* FFMPEG_MISSING_TEXT = "ffmpeg is missing from the app. Reinstall Velquarion Audio.";
inline constexpr const char* FFMPEG_NOT_FOUND_TEXT = "ffmpeg was not found";

// The shipped converter's name beside the executable.
inline constexpr const char* kShippedFfmpegName = "velquarion-ffmpeg";

// What find_ffmpeg looks at, so tests can replace it.
struct FfmpegSearch {
  std::optional<std::filesystem::path> exe_dir;  // none: the shipped candidate is skipped
  std::vector<std::string> fixed;                // the fixed system places, in order
  std::optional<std::string> path_var;           // PATH as bytes; none when unset
};

// The search of the running process: executable folder, the three fixed places, getenv("PATH").
FfmpegSearch default_ffmpeg_search();
std::optional<std::filesystem::path> find_ffmpeg_in(const FfmpegSearch& search);

}  // namespace velq
