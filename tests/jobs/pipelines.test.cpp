// The common start of a job and the convert, cut and enhance pipelines.
#include <gtest/gtest.h>

#include <future>

#include "job_fixtures.hpp"
#include "jobs/ffmpeg_args.hpp"

namespace velq::test {
namespace {

using Args = std::vector<std::string>;

// Runs execute_job through a local wrapper and checks what it returns, which files it leaves and
// which progress events it records. Most tests use the fake converter: its logged argument lists
// are compared with expected command lines after after_leading drops the seven fixed options and
// unstaged maps the staging path back to the published one. The RealConverter tests use the system
// ffmpeg instead and check the outputs' length and codec with ffprobe. Each test makes its own
// TempDir and RecordingApp, and a test that reuses one app gives each job its own id.
Result<PathList> run(AppHandle& app, const std::string& id, const fs::path& input, const fs::path& out_dir,
                     const Action& action, const JobTools& tools, std::optional<std::string> pattern = "") {
  return execute_job(app, id, input.string(), out_dir.string(), pattern, action, tools);
}

TEST(StemAndExt, FollowsTheFileNameRules) {
  struct Case {
    std::string path, name, ext;
  };
  const std::vector<Case> cases{
      {"/music/Track.MP3", "Track", "mp3"},  {"/a/noext", "noext", "wav"},   {"/a/.hidden", ".hidden", "wav"},
      {"/a/song.", "song", ""},              {"live.take2.wav", "live.take2", "wav"},
      {"/a/..ogg", ".", "ogg"},              {"/a/b.flac/", "b", "flac"},     {"/a/b.flac/.", "b", "flac"},
      {"/a/x.TA\u212A", "x", "tak"},         {"/a/x.\xff", "x", "wav"}};
  for (const auto& c : cases) {
    auto r = stem_and_ext(c.path);
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(r->name, c.name) << c.path;
    EXPECT_EQ(r->ext, c.ext) << c.path;
  }
  // Empty, root, dot-only and non-UTF-8 stems all fail with the same message.
  for (std::string bad : {"", "/", ".", "/a/..", "/a/\xff.wav"}) {
    auto r = stem_and_ext(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "Bad file name");
  }
}

// A missing file and a folder get the same error. The input is checked before the output folder is
// made or any event is sent, as the two checks at the end show.
TEST(CommonStart, InputMustBeARegularFile) {
  TempDir dir;
  RecordingApp app;
  const auto tools = tools_with(system_ffmpeg());
  fs::create_directory(dir / "folder.wav");
  for (const fs::path& input : {dir / "missing.wav", dir / "folder.wav"}) {
    auto r = run(app, "j", input, dir / "out", Cut{0, 1.0}, tools);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Input file does not exist");
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_TRUE(app.events().empty());
}

// A regular file named "file" stands in the path, so creating the folder fails. The error quotes
// the system's text and errno.
TEST(CommonStart, OutputFolderFailureQuotesTheSystem) {
  TempDir dir;
  RecordingApp app;
  write_file(dir / "in.wav", "x");
  write_file(dir / "file", "x");
  auto r = run(app, "j", dir / "in.wav", dir / "file" / "sub", Cut{0, 1.0}, tools_with(system_ffmpeg()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot create output folder: Not a directory (os error 20)");
}

// A relative folder would be made below the app's working folder, and "-dash" would reach the
// converter as an option: refused before anything is made.
TEST(CommonStart, ARelativeOutputFolderIsRefusedBeforeAnythingIsMade) {
  TempDir dir;
  RecordingApp app;
  const fs::path log = dir / "log";
  const auto conv = fake_converter(dir.path(), log);
  write_file(dir / "in.wav", "x");
  const fs::path cwd = fs::current_path();
  fs::create_directory(dir / "work");
  // Runs from an empty "work" folder, so any relative folder that slipped through would appear
  // there.
  fs::current_path(dir / "work");
  // "~/Music" is not expanded, and the empty string is refused too. Only full paths pass.
  for (const std::string folder : {"-dash", "rel/dir", "./out", "", "~/Music"}) {
    auto r = execute_job(app, "j", (dir / "in.wav").string(), folder, "", Convert{"mp3", std::nullopt}, tools_with(conv));
    ASSERT_FALSE(r.ok()) << folder;
    EXPECT_EQ(r.error(), "Cannot use output folder \"" + folder + "\": it must be a full path");
  }
  fs::current_path(cwd);
  // Nothing was made under the working folder, and the converter was never started.
  EXPECT_TRUE(names_in(dir / "work").empty());
  EXPECT_TRUE(logged_runs(log).empty());
}

// All three missing levels are created by one job.
TEST(CommonStart, CreatesNestedOutputFolders) {
  TempDir dir;
  RecordingApp app;
  const fs::path log = dir / "log";
  const auto conv = fake_converter(dir.path(), log);
  write_file(dir / "in.wav", "x");
  auto r = run(app, "j", dir / "in.wav", dir / "a" / "b" / "c", Cut{0, 1.0}, tools_with(conv));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), PathList{(dir / "a" / "b" / "c" / "in-cut.wav").string()});
}

// The name and extension come from the link path, with the extension lower-cased, not from its
// target "take.wav".
TEST(CommonStart, ALinkIsNamedByItsOwnName) {
  TempDir dir;
  RecordingApp app;
  write_file(dir / "take.wav", "x");
  fs::create_symlink(dir / "take.wav", dir / "Voice.OGG");
  auto r = run(app, "j", dir / "Voice.OGG", dir / "out", Cut{0, 1.0}, tools_with(fake_converter(dir.path(), dir / "log")));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), PathList{(dir / "out" / "Voice-cut.ogg").string()});
}

// The output folder is made before the converter is looked up, so it exists but stays empty.
TEST(CommonStart, NoConverterSkipsTheProbeAndFailsAtTheCommand) {
  TempDir dir;
  RecordingApp app;
  write_file(dir / "in.wav", "x");
  auto r = run(app, "j", dir / "in.wav", dir / "out", Enhance{-16}, tools_with(std::nullopt));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ffmpeg is missing from the app. Reinstall Velquarion Audio.");
  EXPECT_TRUE(fs::is_directory(dir / "out"));
  EXPECT_TRUE(names_in(dir / "out").empty());
}

// One single-output job: its action, what the fake probe answers, and the expected file name,
// arguments and progress.
struct ArgsCase {
  std::string label;
  std::string input_name;
  Action action;
  std::string pattern;
  std::string duration;  // what the fake probe reports
  std::string output_name;
  Args middle;  // arguments between the input path and the output path
  std::vector<Progress> progress;
};

class SingleOutputArgs : public ::testing::TestWithParam<ArgsCase> {};

// The fake converter reports 9 s of output written, so the percents show which span is measured.
TEST_P(SingleOutputArgs, BuildTheCommandLineAndMeasureTheRightSpan) {
  const ArgsCase& c = GetParam();
  TempDir dir;
  RecordingApp app;
  const fs::path log = dir / "log";
  // The body prints out_time_us=9000000, which is 9 s of progress, before writing its output. The
  // percent is then 9 s divided by the measured span.
  const auto conv = fake_converter(dir.path(), log, c.duration, "echo out_time_us=9000000\nprintf data > \"$out\"");
  const fs::path input = dir / "music" / c.input_name;
  write_file(input, "x");
  auto r = run(app, "job", input, dir / "out", c.action, tools_with(conv), c.pattern);
  ASSERT_TRUE(r.ok()) << r.error();
  const fs::path out = dir / "out" / c.output_name;
  EXPECT_EQ(r.value(), PathList{out.string()});
  auto runs = logged_runs(log);
  ASSERT_EQ(runs.size(), 1u);
  Args expected{"-i", input.string()};
  expected.insert(expected.end(), c.middle.begin(), c.middle.end());
  expected.push_back(out.string());
  // Expected command line: -i, the input, the action's arguments, then the published output path.
  EXPECT_EQ(unstaged(after_leading(runs[0])), expected);
  EXPECT_EQ(progress_of(app, "job"), c.progress);
}

INSTANTIATE_TEST_SUITE_P(
    Pipelines, SingleOutputArgs,
    ::testing::Values(
        ArgsCase{"cut_range", "Track.MP3", Cut{0, 12.5}, "", "00:01:00.00", "Track-cut.mp3",
                 {"-ss", "0", "-to", "12.5", "-c:a", "libmp3lame", "-b:a", "192k"},
                 {{"Cutting", 0.0}, {"Cutting", 72.0}}},
        ArgsCase{"cut_no_end", "song.wav", Cut{15, std::nullopt}, "", "00:01:00.00", "song-cut.wav",
                 {"-ss", "15"}, {{"Cutting", 0.0}, {"Cutting", 20.0}}},
        ArgsCase{"cut_no_end_no_probe", "song.wav", Cut{15, std::nullopt}, "", "N/A", "song-cut.wav",
                 {"-ss", "15"}, {{"Cutting", std::nullopt}}},
        ArgsCase{"cut_end_no_probe", "song.wav", Cut{1, 19.0}, "", "N/A", "song-cut.wav",
                 {"-ss", "1", "-to", "19"}, {{"Cutting", 0.0}, {"Cutting", 50.0}}},
        ArgsCase{"cut_backwards", "song.wav", Cut{10, 5.0}, "", "00:01:00.00", "song-cut.wav",
                 {"-ss", "10", "-to", "5"}, {{"Cutting", std::nullopt}}},
        ArgsCase{"cut_noext", "noext", Cut{0.25, 1e-7}, "", "00:01:00.00", "noext-cut.wav",
                 {"-ss", "0.25", "-to", "0.0000001"}, {{"Cutting", std::nullopt}}},
        ArgsCase{"convert_upper", "song.wav", Convert{"MP3", std::nullopt}, "", "00:00:18.00", "song.mp3",
                 {"-c:a", "libmp3lame", "-b:a", "192k"}, {{"Converting", 0.0}, {"Converting", 50.0}}},
        ArgsCase{"convert_bitrate", "song.wav", Convert{"opus", "96k"}, "{name} {tool}", "00:00:00.00",
                 "song.opus", {"-c:a", "libopus", "-b:a", "96k"}, {{"Converting", std::nullopt}}},
        ArgsCase{"convert_flac", "song.wav", Convert{"flac", "320k"}, "{n}", "00:00:18.00", "1.flac", {},
                 {{"Converting", 0.0}, {"Converting", 50.0}}},
        ArgsCase{"enhance", "Talk.M4A", Enhance{-14.5}, "", "00:00:09.00", "Talk-enhanced.m4a",
                 {"-af", "highpass=f=80,loudnorm=I=-14.5:TP=-1.5:LRA=11,aformat=sample_rates=44100", "-c:a", "aac", "-b:a", "192k"},
                 {{"Enhancing", 0.0}, {"Enhancing", 100.0}}}),
    [](const auto& info) { return info.param.label; });

TEST(Convert, RefusesAFormatThatIsNotAPlainExtension) {
  TempDir dir;
  RecordingApp app;
  const fs::path log = dir / "log";
  const auto conv = fake_converter(dir.path(), log);
  write_file(dir / "in.wav", "x");
  // Path separators, dot names, an empty format and an embedded NUL are each refused.
  for (const std::string& format : std::vector<std::string>{"../x", "a/b", "", ".", "..", std::string("a\0b", 3)}) {
    auto r = run(app, "j", dir / "in.wav", dir / "out", Convert{format, std::nullopt}, tools_with(conv));
    ASSERT_FALSE(r.ok()) << format;
    EXPECT_NE(r.error().find("not a file format"), std::string::npos) << r.error();
  }
  // Refused before any converter run. The output folder is still created, but nothing appears
  // beside the input.
  EXPECT_TRUE(logged_runs(log).empty());
  EXPECT_TRUE(names_in(dir / "out").empty());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fake-ffmpeg", "in.wav", "out"}));
}

// The converted name "song.wav" is the input's own path, so the job takes "song-2.wav" and the
// input's bytes stay the same.
TEST(Convert, IntoTheInputsOwnFolderNeverOverwritesTheInput) {
  TempDir dir;
  RecordingApp app;
  make_tone(dir / "song.wav", 1);
  const std::string before = read_file(dir / "song.wav");
  auto r = run(app, "j", dir / "song.wav", dir.path(), Convert{"wav", std::nullopt}, tools_with(system_ffmpeg()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), PathList{(dir / "song-2.wav").string()});
  EXPECT_EQ(read_file(dir / "song.wav"), before);
  EXPECT_NEAR(ffprobe_seconds(dir / "song-2.wav"), 1.0, 0.05);
}

TEST(Convert, ConverterFailureQuotesItsErrorLines) {
  TempDir dir;
  RecordingApp app;
  // The fake prints a stderr line and exits 1. That line follows the "ffmpeg failed: " prefix.
  const auto conv = fake_converter(dir.path(), dir / "log", "00:00:10.00", "echo 'Unknown encoder' >&2\nexit 1");
  write_file(dir / "in.wav", "x");
  auto r = run(app, "j", dir / "in.wav", dir / "out", Convert{"mp3", std::nullopt}, tools_with(conv));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ffmpeg failed: Unknown encoder");
}

// A converter that writes part of its output and then fails in any way leaves no file behind that
// could pass for a result, and the failure says why.
TEST(FailedRun, LeavesNoOutput) {
  struct Case {
    std::string label;
    std::string ending;
    std::string error;
  };
  // After a signal, its number and name come first, then the stderr lines. After exit 1, the
  // stderr lines are joined by newlines in the order they were printed.
  const std::vector<Case> cases{
      {"killed", "kill -9 $$", "ffmpeg failed: killed by signal 9 (Killed)\nwriting"},
      {"disk full", "echo 'No space left on device' >&2; exit 1", "ffmpeg failed: writing\nNo space left on device"},
      {"bad bitrate", "echo 'Invalid bitrate' >&2; exit 1", "ffmpeg failed: writing\nInvalid bitrate"},
  };
  const std::vector<std::pair<std::string, Action>> actions{
      {"convert", Convert{"mp3", std::nullopt}}, {"cut", Cut{0, 5.0}}, {"enhance", Enhance{-16}}};
  for (const auto& c : cases) {
    // Each of the nine combinations runs in a fresh folder and app.
    for (const auto& [kind, action] : actions) {
      TempDir dir;
      RecordingApp app;
      // The body writes a partial output and a progress line before the chosen ending, so there is
      // a file to remove.
      const auto conv = fake_converter(dir.path(), dir / "log", "00:01:00.00",
                                       "printf 'ID3 partial' > \"$out\"; echo writing >&2; echo out_time_us=1200000\n" + c.ending);
      write_file(dir / "in.wav", "x");
      auto r = run(app, "j", dir / "in.wav", dir / "out", action, tools_with(conv));
      ASSERT_FALSE(r.ok()) << c.label << " " << kind;
      EXPECT_EQ(r.error(), c.error) << kind;
      EXPECT_TRUE(names_in(dir / "out").empty()) << c.label << " " << kind;
    }
  }
}

TEST(RealConverter, ACutPastTheEndFailsAndLeavesNothing) {
  TempDir dir;
  RecordingApp app;
  make_tone(dir / "tone.wav", 2);
  // With a 2 s tone, a range starting at 5, and open ranges starting at 2 or 3, all fail.
  for (const Cut& cut : {Cut{5, 6.0}, Cut{2, std::nullopt}, Cut{3, std::nullopt}}) {
    auto r = run(app, "past", dir / "tone.wav", dir / "out", cut, tools_with(system_ffmpeg()));
    ASSERT_FALSE(r.ok()) << cut.start;
    EXPECT_EQ(r.error(), "The cut is past the end of the file");
  }
  EXPECT_TRUE(names_in(dir / "out").empty());
  // The same range inside the file is a plain cut.
  auto inside = run(app, "inside", dir / "tone.wav", dir / "out", Cut{1.5, 6.0}, tools_with(system_ffmpeg()));
  ASSERT_TRUE(inside.ok()) << inside.error();
  EXPECT_NEAR(ffprobe_seconds(inside->front()), 0.5, 0.05);
  // A WMA cut shorter than one packet: its muxer reports position 0, yet the file holds audio.
  make_tone(dir / "tone.wma", 2);
  auto tiny = run(app, "tiny", dir / "tone.wma", dir / "out", Cut{1, 1.001}, tools_with(system_ffmpeg()));
  ASSERT_TRUE(tiny.ok()) << tiny.error();
  EXPECT_GT(ffprobe_seconds(tiny->front()), 0);
}

// Real conversions on a generated tone; the output's length and codec show the converter got
// the right command line.
TEST(RealConverter, ConvertsToEachFamilyOfFormat) {
  TempDir dir;
  RecordingApp app;
  make_tone(dir / "tone.wav", 2);
  const auto tools = tools_with(system_ffmpeg());
  // Each pair is a format and the codec ffprobe should report. "wv" is the wavpack codec.
  const std::vector<std::pair<std::string, std::string>> formats{
      {"mp3", "mp3"}, {"flac", "flac"}, {"opus", "opus"}, {"wv", "wavpack"}};
  for (const auto& [format, codec] : formats) {
    auto r = run(app, "conv-" + format, dir / "tone.wav", dir / "out", Convert{format, std::nullopt}, tools);
    ASSERT_TRUE(r.ok()) << format << ": " << r.error();
    const fs::path out = dir / "out" / ("tone." + format);
    EXPECT_EQ(r.value(), PathList{out.string()});
    EXPECT_NEAR(ffprobe_seconds(out), 2.0, 0.1) << format;
    EXPECT_EQ(codec_of(out), codec);
    const auto progress = progress_of(app, "conv-" + format);
    ASSERT_FALSE(progress.empty());
    // Each conversion starts with a known length, so its first event carries a 0 percent.
    EXPECT_EQ(progress.front(), (Progress{"Converting", 0.0}));
  }
}

TEST(RealConverter, CutsAndEnhances) {
  TempDir dir;
  RecordingApp app;
  make_tone(dir / "tone.flac", 4);
  const auto tools = tools_with(system_ffmpeg());

  auto ranged = run(app, "c1", dir / "tone.flac", dir / "out", Cut{0.5, 2.0}, tools);
  ASSERT_TRUE(ranged.ok()) << ranged.error();
  EXPECT_NEAR(ffprobe_seconds(dir / "out" / "tone-cut.flac"), 1.5, 0.05);

  // "tone-cut.flac" is already taken by the first cut, so the second output gets the "-2" suffix.
  auto open_end = run(app, "c2", dir / "tone.flac", dir / "out", Cut{3, std::nullopt}, tools);
  ASSERT_TRUE(open_end.ok()) << open_end.error();
  EXPECT_EQ(open_end.value(), PathList{(dir / "out" / "tone-cut-2.flac").string()});
  EXPECT_NEAR(ffprobe_seconds(dir / "out" / "tone-cut-2.flac"), 1.0, 0.05);

  auto enhanced = run(app, "e", dir / "tone.flac", dir / "out", Enhance{-16}, tools);
  ASSERT_TRUE(enhanced.ok()) << enhanced.error();
  EXPECT_NEAR(ffprobe_seconds(dir / "out" / "tone-enhanced.flac"), 4.0, 0.1);
  // Enhance measures the whole 4 s file, so its last event reaches 100.
  EXPECT_EQ(progress_of(app, "e").back(), (Progress{"Enhancing", 100.0}));
}

TEST(Stop, DuringTheRunKillsTheConverterAndDeletesItsOutput) {
  TempDir dir;
  RecordingApp app;
  // Writes part of its output, reports progress, then waits to be killed.
  const auto conv = fake_converter(dir.path(), dir / "log", "00:00:10.00",
                                   "printf partial > \"$out\"\necho out_time_us=1000000\nexec sleep 30");
  write_file(dir / "in.wav", "x");
  const std::string id = "stop-during-run";
  // The job runs on another thread so this thread can stop it while it waits.
  auto job = std::async(std::launch::async, [&] {
    return run(app, id, dir / "in.wav", dir / "out", Convert{"mp3", std::nullopt}, tools_with(conv));
  });
  // Waits up to 20 s for a step program to be registered for the id, then stops the job.
  ASSERT_TRUE(stop_when_running(id));
  ASSERT_EQ(job.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto r = job.get();
  ASSERT_FALSE(r.ok());
  // The partial output is deleted, and the job is no longer registered as running.
  EXPECT_EQ(r.error(), "Stopped");
  EXPECT_TRUE(names_in(dir / "out").empty());
  EXPECT_FALSE(live_jobs().is_running(id));
}

}  // namespace
}  // namespace velq::test
