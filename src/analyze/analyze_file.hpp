#pragma once
// Decoding a file through the media converter and analysing the samples as they arrive.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/analysis.hpp"
#include "text/result.hpp"

namespace velq {

// Finds the converter, decodes and analyses; the length comes from the decoder's own header line
// ("Duration:", printed before the first sample), so one converter start serves both. Blocks
// until the decoder ends. Only a regular file (links followed) is decoded; anything else fails as
// a file without a length would.
Result<Analysis> analyze_file(const std::string& path);

// The converter lookup that analyze_file relies on, replaceable for tests.
struct AnalysisTools {
  std::function<std::optional<std::filesystem::path>()> find_ffmpeg;
};
AnalysisTools default_analysis_tools();
Result<Analysis> analyze_file(const std::string& path, const AnalysisTools& tools);

// The analysis after the lookup: `ffmpeg` is run as the decoder of `input`. The length fixes the
// time resolution: `duration` when given, else the decoder's header line, read as the duration
// probe reads it and failing with the probe's texts.
Result<Analysis> analyze_decoded(const std::filesystem::path& ffmpeg, const std::string& input,
                                 std::optional<double> duration, std::size_t max_steps = kMaxSteps);

// The decoder's arguments after the program: mono 32-bit float samples at 16 kHz on stdout, in
// full 32 KiB writes rather than one small write (and one wake-up of ours) per decoded frame; on
// stderr the input's header and every message tagged with its level.
std::vector<std::string> decoder_arguments(const std::string& input);

// What a tagged stderr line of the decoder gives the failure text: errors without their level
// tag, lines without a tag unchanged; none for a line below the error level.
std::optional<std::string> decoder_error_line(std::string_view line);

// "ffmpeg did not finish: {system error text}"
std::string wait_error_text(int err);

// Lossy UTF-8 with Unicode white space trimmed from both ends: the decoder's error output as the
// user sees it.
std::string trimmed_error_output(const std::string& raw);

}  // namespace velq
