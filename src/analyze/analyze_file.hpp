#pragma once
// Decoding a file through the media converter and analysing the samples as they arrive.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analyze/analysis.hpp"
#include "text/result.hpp"

namespace velq {

// Finds the converter, probes the length, decodes and analyses. Blocks until the decoder ends.
Result<Analysis> analyze_file(const std::string& path);

// The converter lookup and the length probe that analyze_file relies on, replaceable for tests.
struct AnalysisTools {
  std::function<std::optional<std::filesystem::path>()> find_ffmpeg;
  std::function<Result<double>(const std::filesystem::path&, const std::filesystem::path&)> probe_duration;
};
AnalysisTools default_analysis_tools();
Result<Analysis> analyze_file(const std::string& path, const AnalysisTools& tools);

// The analysis after the lookup and the probe: `ffmpeg` is run as the decoder of `input`, and
// `duration` (the probed length) fixes the time resolution.
Result<Analysis> analyze_decoded(const std::filesystem::path& ffmpeg, const std::string& input, double duration,
                                 std::size_t max_steps = kMaxSteps);

// The decoder's arguments after the program: mono 32-bit float samples at 16 kHz on stdout.
std::vector<std::string> decoder_arguments(const std::string& input);

// "ffmpeg did not finish: {system error text}"
std::string wait_error_text(int err);

// Lossy UTF-8 with Unicode white space trimmed from both ends: the decoder's error output as the
// user sees it.
std::string trimmed_error_output(const std::string& raw);

}  // namespace velq
