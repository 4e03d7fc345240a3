#pragma once
// The pipelines execute_job dispatches to, one per action kind, after the common start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/call.hpp"
#include "jobs/action.hpp"
#include "jobs/execute_job.hpp"
#include "jobs/runner.hpp"
#include "text/files.hpp"
#include "text/result.hpp"

namespace velq {

// One converter run each, one output file.
Result<PathList> run_convert(AppHandle& app, const PreparedJob& job, const Convert& action, const JobTools& tools);
Result<PathList> run_cut(AppHandle& app, const PreparedJob& job, const Cut& action, const JobTools& tools);
// Inputs shorter than SHORT_CLIP_SECONDS are measured first (a run that writes nothing and sends
// no event) and get one fixed gain; longer ones take the loudness filter in one pass.
Result<PathList> run_enhance(AppHandle& app, const PreparedJob& job, const Enhance& action, const JobTools& tools);
// Writes one result: `write` gets the hidden path to write it at (in a staging folder in the output
// folder, with the file name the naming rules give for `tool` and `ext`); once it succeeded the
// file is published under the name the rules give then, and that path is the answer.
using WriteStaged = std::function<Status(const std::filesystem::path& staged)>;
Result<std::filesystem::path> write_result(const PreparedJob& job, std::string_view tool, std::string_view ext,
                                           const WriteStaged& write);
// The same, answered as the one-element list of a single-output pipeline.
Result<PathList> write_single(const PreparedJob& job, std::string_view tool, std::string_view ext,
                              const WriteStaged& write);
// The converter run behind the three above: "-i", the input, `middle`, then `out`.
Result<RunReport> run_to_file(AppHandle& app, const PreparedJob& job, const std::filesystem::path& out,
                              const std::vector<std::string>& middle, const std::string& step,
                              const StepDuration& duration, const JobTools& tools);
// Whether a successful run wrote a file with no audio in it: its last progress line reached no
// output position and the file's own length, probed, is not above 0. A run that printed no
// progress line counts as having written audio.
bool wrote_no_audio(const RunReport& report, const std::filesystem::path& out, const JobTools& tools);

// The loudness filter needs about 3 s of history; on shorter clips its single pass misses the
// target by many decibels.
inline constexpr double SHORT_CLIP_SECONDS = 3.0;
// What the measuring run reports of the input (after the high-pass): integrated loudness in LUFS
// and true peak in dBTP; -inf for silence.
struct Loudness {
  double integrated;
  double true_peak;
};
// "input_i" and "input_tp" from the JSON block of the loudness filter's report; none when absent.
std::optional<Loudness> parse_loudness_report(std::string_view report);
// The one gain, in dB, that brings a clip to the target without lifting its true peak above the
// Enhance limit; 0 when the clip has no measurable loudness (silence, or too short to gate).
double short_clip_gain(double target_lufs, const Loudness& measured);

// One converter run per part; a stop removes every part written so far.
Result<PathList> run_split(AppHandle& app, const PreparedJob& job, const Split& action, const JobTools& tools);
// The name pattern of the parts: the pattern (or the default when blank), with "-{n}" added when
// it holds neither "{n}" nor "{tool}".
std::string part_pattern(const std::string& pattern);
// Points above 0, ascending, each once.
std::vector<double> clean_split_points(const std::vector<double>& points);

// Prepare a WAV, run the noise remover on it in a work folder of the job's own, save the result.
Result<PathList> run_denoise(AppHandle& app, const PreparedJob& job, const Denoise& action, const JobTools& tools);
inline constexpr unsigned MAX_STRENGTH = 100;
// Whether a text can stand as one path component (a job id, an extension): not empty, not "." or
// "..", no "/" and no NUL.
bool is_plain_component(const std::string& id);

}  // namespace velq
