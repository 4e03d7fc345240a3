#pragma once
// Pieces of the media converter's command line for a job: the leading arguments, the codec
// arguments for an output extension, the Enhance filter and the seconds texts of -ss / -to.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"
#include "tools/tool_command.hpp"

namespace velq {

inline constexpr std::string_view DEFAULT_BITRATE = "192k";
inline constexpr const char* FFMPEG_MISSING_TEXT = "ffmpeg is missing from the app. Reinstall Velquarion Audio.";

// A converter command with the seven leading arguments ("-y", "-nostdin", "-loglevel", "error",
// "-progress", "pipe:1", "-nostats"); the found converter path is used as it is.
Result<ToolCommand> ffmpeg_command(const std::optional<std::filesystem::path>& converter);
// The same with the converter from find_ffmpeg.
Result<ToolCommand> ffmpeg_command();

// Codec arguments for a (lower-cased) output extension; an unknown extension gives none.
std::vector<std::string> codec_args(std::string_view ext, const std::optional<std::string>& bitrate);

// "highpass=f=80,loudnorm=I={target}:TP=-1.5:LRA=11"
std::string enhance_filter(double target_lufs);

// Seconds as the shortest round-trip decimal, positional, no fraction for whole values.
std::string seconds_text(double seconds);

// The length that measures a range's percent: end - start, or duration - start without an end;
// none unless above 0.
std::optional<double> range_span(double start, std::optional<double> end, std::optional<double> duration);

}  // namespace velq
