#pragma once
// Pieces of the media converter's command line for a job: the leading arguments, the codec
// arguments for an output extension, the Enhance filter and the seconds texts of -ss / -to.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"
#include "process/tool_command.hpp"

namespace velq {

inline constexpr std::string_view DEFAULT_BITRATE = "192k";

// A converter command with the seven leading arguments ("-y", "-nostdin", "-loglevel", "error",
// "-progress", "pipe:1", "-nostats"); the found converter path is used as it is.
Result<ToolCommand> ffmpeg_command(const std::optional<std::filesystem::path>& converter);

// Codec arguments for a (lower-cased) output extension; an unknown extension gives none.
std::vector<std::string> codec_args(std::string_view ext, const std::optional<std::string>& bitrate);

// "highpass=f=80,loudnorm=I={target}:TP=-1.5:LRA=11"
std::string enhance_filter(double target_lufs);
// The true-peak limit of the Enhance filter, in dBTP.
inline constexpr double ENHANCE_TRUE_PEAK = -1.5;
// The loudness filter works at 192 kHz and leaves its output there: the Enhance filter followed by
// ",aformat=sample_rates={rate}", which has the converter resample back to the input's rate. (A
// plain aresample there leaves the channel layout open, and Vorbis then refuses the link.)
std::string enhance_filter(double target_lufs, unsigned sample_rate);
// The same high-pass, then one fixed gain: "highpass=f=80,volume={gain}dB".
std::string gain_filter(double gain_db);

// A converter command that measures the Enhance filter's input loudness and prints it, as JSON
// at the end of standard error; it writes no file.
Result<ToolCommand> loudness_measure_command(const std::optional<std::filesystem::path>& converter,
                                             const std::string& input, double target_lufs);

// Seconds as the shortest round-trip decimal, positional, no fraction for whole values.
std::string seconds_text(double seconds);

// The arguments that write [start, end) (to the input's end without `end`) in the format of `ext`.
std::vector<std::string> range_args(double start, std::optional<double> end, const std::string& ext);

// The length that measures a range's percent: end - start, or duration - start without an end;
// none unless above 0.
std::optional<double> range_span(double start, std::optional<double> end, std::optional<double> duration);

}  // namespace velq
