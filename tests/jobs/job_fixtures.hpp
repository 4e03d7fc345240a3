#pragma once
// Helpers for the job runner tests: audio fixtures made with the system converter, fake
// converter and noise remover scripts that log their arguments, and readers of the progress events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/execute_job.hpp"
#include "jobs/live_jobs.hpp"
#include "support/test_support.hpp"
#include "tools/deep_filter.hpp"
#include "tools/ffmpeg.hpp"

namespace velq::test {

namespace fs = std::filesystem;

// The converter the real-ffmpeg tests use, found the way the app finds it.
inline fs::path system_ffmpeg() { return find_ffmpeg().value_or("ffmpeg"); }

// A sine tone of `seconds` written to `path` (format from its extension).
inline void make_tone(const fs::path& path, double seconds) {
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                          std::to_string(seconds) + " '" + path.string() + "'";
  ASSERT_EQ(sh(cmd), 0) << cmd;
}

// The first line ffprobe prints with `args` about `path`, without its line end; empty when none.
inline std::string ffprobe_line(const std::string& args, const fs::path& path) {
  const std::string cmd = "ffprobe -v error " + args + " '" + path.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[128] = {};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  pclose(p);
  std::string s = got ? buf : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// What ffprobe reads from a file's first audio stream: "44100 2" (sample rate, channels).
inline std::string rate_and_channels(const fs::path& path) {
  return ffprobe_line("-select_streams a:0 -show_entries stream=sample_rate,channels -of csv=p=0:s=' '", path);
}

// The length ffprobe reads from a file, in seconds; -1 when it cannot.
inline double ffprobe_seconds(const fs::path& path) {
  const std::string line = ffprobe_line("-show_entries format=duration -of default=nw=1:nk=1", path);
  return line.empty() ? -1 : std::atof(line.c_str());
}

inline std::string codec_of(const fs::path& path) {
  return ffprobe_line("-select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1", path);
}

// A fake converter: answers the duration probe with `duration` (a "Duration:" text such as
// "00:01:00.00") and a 44.1 kHz stereo stream, appends each job run's arguments (one per line, then "---") to `log`, runs
// `body` (shell text that may use $out, the last argument) and by default writes "data" to $out.
inline fs::path fake_converter(const fs::path& dir, const fs::path& log, const std::string& duration = "00:01:00.00",
                               const std::string& body = "printf data > \"$out\"") {
  const fs::path script = dir / "fake-ffmpeg";
  write_script(script,
               "if [ \"$2\" = \"-hide_banner\" ]; then echo \"  Duration: " + duration +
                   ", start: 0.000000, bitrate: 1411 kb/s\" >&2\n"
                   "echo '    Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, stereo, s16, 1411 kb/s' >&2\n"
                   "exit 0; fi\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() + "'; out=\"$a\"; done\n"
                   "echo --- >> '" + log.string() + "'\n" + body);
  return script;
}

// The argument lists a fake program logged, one list per run.
inline std::vector<std::vector<std::string>> logged_runs(const fs::path& log) {
  std::vector<std::vector<std::string>> runs(1);
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "---") runs.emplace_back();
    else runs.back().push_back(line);
  }
  runs.pop_back();
  return runs;
}

// The arguments after the seven leading ones of a converter run.
inline std::vector<std::string> after_leading(const std::vector<std::string>& args) {
  const std::vector<std::string> leading{"-y", "-nostdin", "-loglevel", "error", "-progress", "pipe:1", "-nostats"};
  EXPECT_GE(args.size(), leading.size());
  if (args.size() < leading.size()) return {};
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 7), leading);
  return std::vector<std::string>(args.begin() + 7, args.end());
}

// A converter's argument list with its output argument, when that names a file in a hidden
// staging folder of the output folder, replaced by the path that file is published at (its name
// in the output folder). Any other argument stays, so that a mismatch shows.
inline std::vector<std::string> unstaged(std::vector<std::string> args) {
  if (args.empty()) return args;
  const fs::path out = args.back();
  if (out.parent_path().filename().string().rfind(".velquarion-", 0) == 0)
    args.back() = (out.parent_path().parent_path() / out.filename()).string();
  return args;
}

struct Progress {
  std::string step;
  std::optional<double> percent;
  bool operator==(const Progress&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Progress& p) {
  return os << "{" << p.step << ", " << (p.percent ? std::to_string(*p.percent) : "null") << "}";
}

// The job-progress events of one job id, in order.
inline std::vector<Progress> progress_of(RecordingApp& app, const std::string& id) {
  std::vector<Progress> out;
  for (const auto& [name, payload] : app.events()) {
    if (name != "job-progress") continue;
    auto j = nlohmann::json::parse(payload);
    if (j.at("id") != id) continue;
    Progress p{j.at("step").get<std::string>(), std::nullopt};
    if (!j.at("percent").is_null()) p.percent = j.at("percent").get<double>();
    out.push_back(p);
  }
  return out;
}

// The distinct step texts, in order of first appearance.
inline std::vector<std::string> steps_of(RecordingApp& app, const std::string& id) {
  std::vector<std::string> steps;
  for (const auto& p : progress_of(app, id))
    if (steps.empty() || steps.back() != p.step) steps.push_back(p.step);
  return steps;
}

inline JobTools tools_with(std::optional<fs::path> converter, std::optional<fs::path> deep_filter = std::nullopt,
                           std::optional<fs::path> temp = std::nullopt) {
  JobTools t;
  t.find_ffmpeg = [converter] { return converter; };
  t.deep_filter_command = [deep_filter]() -> Result<ToolCommand> {
    if (!deep_filter) return fail("no executable folder");
    return ToolCommand{*deep_filter, {}};
  };
  t.temp_dir = [temp] { return temp ? *temp : fs::temp_directory_path(); };
  return t;
}

// Waits until the job has a program registered, then stops it as the page would.
inline bool stop_when_running(const std::string& id, std::chrono::seconds wait = std::chrono::seconds(20)) {
  if (!live_jobs().is_running(id, ChildRole::Step, wait)) return false;
  stop_job(id);
  return true;
}

// A sparse file of `size` bytes.
inline int truncate_file(const fs::path& path, std::uint64_t size) {
  write_file(path, "");
  return ::truncate(path.c_str(), static_cast<off_t>(size));
}

// Entries of a folder, by name.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velq::test
