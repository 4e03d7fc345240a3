#pragma once
// A file's length in seconds, from the "Duration:" line the converter prints about its input.
#include <filesystem>
#include <optional>
#include <string_view>

#include "text/result.hpp"

namespace velq {

// Runs `ffmpeg -nostdin -hide_banner -i input` and parses its stderr. Blocking: run it on the
// blocking pool. Failures: "ffmpeg failed to start: {os error text}", "Could not read the file
// length", "Odd duration text: {text}".
Result<double> probe_duration(const std::filesystem::path& ffmpeg, const std::filesystem::path& input);

// The parse on the converter's stderr text (already lossy UTF-8).
Result<double> parse_duration(std::string_view stderr_text);

// The next ":"-separated piece of `text` (from `pos`, advanced) that reads as a number; pieces
// that do not are skipped. None when no piece is left.
std::optional<double> next_duration_number(std::string_view text, std::size_t& pos);

}  // namespace velq
