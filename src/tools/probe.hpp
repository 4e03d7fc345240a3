#pragma once
// A file's length in seconds, from the "Duration:" line the converter prints about its input.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "process/launcher.hpp"
#include "text/result.hpp"

namespace velq {

// Runs `ffmpeg -nostdin -hide_banner -i input` through the launcher and parses its stderr. Blocks
// until the converter has ended. `started`, when given, receives the converter's handle at once,
// so that the caller can make the probe stoppable. Failures: "ffmpeg failed to start: {os error
// text}", "Could not read the file length", "Odd duration text: {text}".
Result<double> probe_duration(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                              const std::function<void(ChildHandle)>& started = {});

// The same run, also reading the sample rate of the input's first audio stream from the same
// report (none when the report names none).
struct ProbedInput {
  Result<double> duration;
  std::optional<unsigned> sample_rate;
};
ProbedInput probe_input(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                        const std::function<void(ChildHandle)>& started = {});

// The parse on the converter's stderr text (already lossy UTF-8). Only the header's own line
// counts: the first that, trimmed, starts with "Duration:"; a metadata value holding the word
// (a title "Duration: 00:00:01.00") is printed after a key and is not taken. With `input` (the
// path as given to the converter, lossy UTF-8) the search starts after the input's name, since a
// file name may hold a line break and a "Duration:" line of its own.
Result<double> parse_duration(std::string_view stderr_text, std::string_view input = {});

// The next ":"-separated piece of `text` (from `pos`, advanced) that reads as a number; pieces
// that do not are skipped. None when no piece is left.
std::optional<double> next_duration_number(std::string_view text, std::size_t& pos);

}  // namespace velq
