/*
 * Tests the denoise job run through execute_job. The input is first converted to 48 kHz 16-bit WAV
 * as in.wav inside a fresh job folder. The noise remover then runs as `-D -a <strength> -o
 * <folder>/out <folder>/in.wav`, and `<name>-clean.<ext>` is saved into the out folder. Most tests
 * use a shell script that logs each argument on its own line, so the exact command line can be
 * read back. DenoiseRig owns the temp directory, a RecordingApp that collects step and progress
 * events, and the paths the checks need. Every ending, whether success, failure, stop or refused
 * id, must leave no job folder in the per-user root.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <unistd.h>

#include "job_fixtures.hpp"
#include "jobs/pipelines.hpp"

namespace velq::test {
namespace {

using Args = std::vector<std::string>;

// A noise remover that logs its arguments and copies its input into the out folder, as the real
// one writes its result there under the input's name. `body` replaces the copy.
fs::path fake_deep_filter(const fs::path& dir, const fs::path& log, const std::string& body = "cp \"$6\" \"$5/in.wav\"") {
  // Each argument goes to the log on its own line, and a `---` line closes the run. The default
  // body copies $6, the input, into $5, the -o folder, as in.wav.
  const fs::path script = dir / "fake-deep-filter";
  write_script(script, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() + "'; done\necho --- >> '" +
                           log.string() + "'\n" + body);
  return script;
}

struct DenoiseRig {
  TempDir dir;
  RecordingApp app;
  // Given to the job tools as their temp folder; the per-user root is created inside it.
  fs::path temp = dir / "tmp";
  fs::path df_log = dir / "df.log";
  fs::path out = dir / "out";

  DenoiseRig() { fs::create_directory(temp); }

  // Defaults to strength 50 and id `job-1`, the id that steps_of and progress_of look events up
  // by.
  Result<PathList> run(const fs::path& input, const JobTools& tools, std::uint8_t strength = 50,
                       const std::string& id = "job-1") {
    return execute_job(app, id, input.string(), out.string(), "", Denoise{strength}, tools);
  }
  // The user's private root; each job gets a fresh folder inside it.
  fs::path root() const { return temp / ("velquarion-" + std::to_string(::geteuid())); }
  // The job folder a logged noise-remover run worked in (its "-o" folder's parent).
  fs::path work_of(const Args& run) const {
    // A logged run is `-D -a N -o OUT IN`, so index 4 is the -o folder. Its parent is the job
    // folder, which must sit directly in the root and carry a `job-` prefix.
    EXPECT_GE(run.size(), 5u);
    // Returning an empty path after a failed size check keeps the indexing below from reading past
    // the end.
    if (run.size() < 5) return {};
    const fs::path work = fs::path(run[4]).parent_path();
    EXPECT_EQ(work.parent_path(), root());
    EXPECT_TRUE(work.filename().string().starts_with("job-")) << work;
    return work;
  }
  // Job folders still in the root.
  std::vector<std::string> left() const { return fs::exists(root()) ? names_in(root()) : std::vector<std::string>{}; }
};

TEST(Denoise, WavInputEndToEnd) {
  DenoiseRig rig;
  make_tone(rig.dir / "Talk.WAV", 1);
  const auto df = fake_deep_filter(rig.dir.path(), rig.df_log);
  // Strength 55 is under the cap, so it reaches the remover unchanged. The upper-case `.WAV` input
  // still yields a lower-case `-clean.wav` result.
  auto r = rig.run(rig.dir / "Talk.WAV", tools_with(system_ffmpeg(), df, rig.temp), 55);
  ASSERT_TRUE(r.ok()) << r.error();
  const fs::path saved = rig.out / "Talk-clean.wav";
  EXPECT_EQ(r.value(), PathList{saved.string()});
  EXPECT_NEAR(ffprobe_seconds(saved), 1.0, 0.05);
  // A WAV input is saved as 16-bit little-endian PCM, the same format the preparation step
  // produced.
  EXPECT_EQ(codec_of(saved), "pcm_s16le");

  const auto runs = logged_runs(rig.df_log);
  ASSERT_EQ(runs.size(), 1u);
  const fs::path work = rig.work_of(runs[0]);
  EXPECT_EQ(runs[0], (Args{"-D", "-a", "55", "-o", (work / "out").string(), (work / "in.wav").string()}));

  // Exactly three steps, in this order.
  EXPECT_EQ(steps_of(rig.app, "job-1"), (std::vector<std::string>{"Preparing audio", "Removing noise", "Saving"}));
  const auto progress = progress_of(rig.app, "job-1");
  // The last event is Saving with no percent, and Saving appears only once for a WAV result.
  EXPECT_EQ(progress.back(), (Progress{"Saving", std::nullopt}));
  EXPECT_EQ(std::count_if(progress.begin(), progress.end(), [](const Progress& p) { return p.step == "Saving"; }), 1);
  // Noise removal never reports a percentage.
  for (const auto& p : progress)
    if (p.step == "Removing noise") {
      EXPECT_EQ(p.percent, std::nullopt);
    }

  // The private root stays; the job's own folder is gone.
  EXPECT_TRUE(fs::is_directory(rig.root()));
  // The root is kept with read, write and execute for the owner only, and no group or other bits.
  EXPECT_EQ(fs::status(rig.root()).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(rig.left().empty());
}

// A non-WAV input is saved by another converter run, which is why its final Saving event carries a
// percent, unlike the WAV case.
TEST(Denoise, Mp3InputIsSavedThroughTheConverter) {
  DenoiseRig rig;
  make_tone(rig.dir / "talk.mp3", 1);
  const auto df = fake_deep_filter(rig.dir.path(), rig.df_log);
  auto r = rig.run(rig.dir / "talk.mp3", tools_with(system_ffmpeg(), df, rig.temp));
  ASSERT_TRUE(r.ok()) << r.error();
  const fs::path saved = rig.out / "talk-clean.mp3";
  EXPECT_EQ(r.value(), PathList{saved.string()});
  EXPECT_EQ(codec_of(saved), "mp3");
  EXPECT_NEAR(ffprobe_seconds(saved), 1.0, 0.1);
  const auto progress = progress_of(rig.app, "job-1");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().step, "Saving");
  EXPECT_TRUE(progress.back().percent.has_value());
  EXPECT_TRUE(rig.left().empty());
}

TEST(Denoise, StrengthIsCappedAt100) {
  // Strengths above 100 are sent as `100`, and 0 passes through. Each case gets a fresh rig
  // because the logs only ever grow, and the size checks below expect a single run.
  const std::vector<std::pair<int, std::string>> cases{{100, "100"}, {55, "55"}, {0, "0"}, {200, "100"}, {255, "100"}};
  for (const auto& [strength, text] : cases) {
    DenoiseRig rig;
    write_file(rig.dir / "a.wav", "x");
    const auto conv = fake_converter(rig.dir.path(), rig.dir / "conv.log");
    const auto df = fake_deep_filter(rig.dir.path(), rig.df_log);
    auto r = rig.run(rig.dir / "a.wav", tools_with(conv, df, rig.temp), static_cast<std::uint8_t>(strength));
    ASSERT_TRUE(r.ok()) << r.error();
    const auto runs = logged_runs(rig.df_log);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_GE(runs[0].size(), 3u);
    EXPECT_EQ(runs[0][2], text) << strength;
    // The preparation command line, after the leading arguments.
    const auto conv_runs = logged_runs(rig.dir / "conv.log");
    ASSERT_EQ(conv_runs.size(), 1u);
    // Preparation resamples to 48000 Hz 16-bit PCM and writes in.wav straight into the same job
    // folder the remover reads from.
    EXPECT_EQ(after_leading(conv_runs[0]), (Args{"-i", (rig.dir / "a.wav").string(), "-ar", "48000", "-c:a",
                                                 "pcm_s16le", (rig.work_of(runs[0]) / "in.wav").string()}));
  }
}

TEST(Denoise, FailuresLeaveNoWorkFolder) {
  struct Case {
    std::string label;
    std::optional<std::string> df_body;  // none: no deep-filter command can be made
    bool df_exists;
    std::string error;
  };
  // Each case fails at a different point after preparation. The remover may exit 0 without
  // writing, or exit 3, in which case its stderr text becomes the message. Its path may not exist,
  // or no remover path may be given at all.
  const std::vector<Case> cases{
      {"writes nothing", "exit 0", true, "deep-filter did not write an output file"},
      {"fails", "echo 'model not found' >&2\nexit 3", true, "deep-filter failed: model not found"},
      {"missing file", "", false, "deep-filter failed to start: No such file or directory (os error 2)"},
      {"no command", std::nullopt, false, "deep-filter is missing: no executable folder"},
  };
  for (const auto& c : cases) {
    DenoiseRig rig;
    write_file(rig.dir / "a.flac", "x");
    const fs::path conv_log = rig.dir / "conv.log";
    const auto conv = fake_converter(rig.dir.path(), conv_log);
    std::optional<fs::path> df;
    // With no body the tools get no remover. With a body but df_exists false they get a path to a
    // file that was never written.
    if (c.df_body) df = c.df_exists ? fake_deep_filter(rig.dir.path(), rig.df_log, *c.df_body) : rig.dir / "deep-filter";
    auto r = rig.run(rig.dir / "a.flac", tools_with(conv, df, rig.temp));
    ASSERT_FALSE(r.ok()) << c.label;
    EXPECT_EQ(r.error(), c.error) << c.label;
    EXPECT_TRUE(rig.left().empty()) << c.label;
    // Even with no remover command the preparation runs exactly once, so the remover is checked
    // only after the input is prepared.
    EXPECT_EQ(logged_runs(conv_log).size(), 1u) << c.label << ": the preparation runs first";
    EXPECT_TRUE(names_in(rig.out).empty()) << c.label;
  }
}

TEST(Denoise, TempFolderThatCannotBeMade) {
  DenoiseRig rig;
  write_file(rig.dir / "a.wav", "x");
  // A regular file given as the temp folder makes creating the root inside it fail with `Not a
  // directory`, and that system error text is returned.
  write_file(rig.dir / "tmpfile", "x");
  auto r = rig.run(rig.dir / "a.wav", tools_with(fake_converter(rig.dir.path(), rig.dir / "log"),
                                                 fake_deep_filter(rig.dir.path(), rig.df_log), rig.dir / "tmpfile"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot create temp folder: Not a directory (os error 20)");
}

TEST(Denoise, IdsThatAreNotOneFolderNameAreRefused) {
  DenoiseRig rig;
  write_file(rig.dir / "a.wav", "x");
  const fs::path conv_log = rig.dir / "conv.log";
  const auto tools = tools_with(fake_converter(rig.dir.path(), conv_log), fake_deep_filter(rig.dir.path(), rig.df_log),
                                rig.temp);
  // Something a bad id could reach: it must survive.
  write_file(rig.temp / "victim" / "keep.txt", "x");
  // Empty, `.`, `..`, ids with a slash, and an id holding a NUL byte are all refused. The
  // three-byte string constructor keeps the NUL, which a C-string literal would cut off.
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "a/b", "/tmp", "../victim", "../x", std::string("a\0b", 3)}) {
    auto r = rig.run(rig.dir / "a.wav", tools, 50, id);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error(), "Bad job id: it must be a single folder name");
  }
  // Nothing was created in the temp folder, not even the root, and the converter log is empty. So
  // the id is refused before any file work or program run.
  EXPECT_EQ(names_in(rig.temp), std::vector<std::string>{"victim"});
  EXPECT_TRUE(fs::exists(rig.temp / "victim" / "keep.txt"));
  EXPECT_TRUE(logged_runs(conv_log).empty());
  EXPECT_TRUE(is_plain_component("0b6c1f0e-6f0a-4e3b-9a57-3f1c2d4e5f60"));
  // `...` is accepted, unlike `.` and `..`, and so is a name made of hex digits and hyphens.
  EXPECT_TRUE(is_plain_component("..."));
}

// Two windows may run the same id at once (the page reuses an id when a file is run again): each
// job still works in a folder of its own and saves its own result.
TEST(Denoise, TwoJobsWithOneIdNeverShareAFolder) {
  DenoiseRig rig;
  write_file(rig.dir / "a.wav", "x");
  const auto conv = fake_converter(rig.dir.path(), rig.dir / "log");
  // Each noise remover writes the folder it was given, then waits until both have started.
  const fs::path met = rig.dir / "met";
  // This body writes its own -o folder path into in.wav, so each saved result names the job folder
  // it came from. Appending a line to `met` and waiting for two lines keeps both jobs alive at
  // once; it gives up with exit 1 after about 100 × 0.1 s = 10 s.
  const auto df = fake_deep_filter(
      rig.dir.path(), rig.df_log,
      "printf '%s' \"$5\" > \"$5/in.wav\"; echo >> '" + met.string() +
          "'\nfor i in $(seq 100); do [ $(wc -l < '" + met.string() + "') -ge 2 ] && exit 0; sleep 0.1; done; exit 1");
  const auto tools = tools_with(conv, df, rig.temp);
  auto run_into = [&](const fs::path& out) {
    // `out` is captured by value because the argument dies when run_into returns. rig and tools
    // are captured by reference; they outlive both tasks because both futures are waited on with
    // get below.
    return std::async(std::launch::async, [&, out] {
      return execute_job(rig.app, "same-id", (rig.dir / "a.wav").string(), out.string(), "", Denoise{50}, tools);
    });
  };
  auto one = run_into(rig.dir / "one");
  auto two = run_into(rig.dir / "two");
  auto r1 = one.get();
  auto r2 = two.get();
  ASSERT_TRUE(r1.ok()) << r1.error();
  ASSERT_TRUE(r2.ok()) << r2.error();
  const std::string w1 = read_file(rig.dir / "one" / "a-clean.wav");
  const std::string w2 = read_file(rig.dir / "two" / "a-clean.wav");
  // Different contents mean different job folders. Both lie directly in the root, and both are
  // removed by the end.
  EXPECT_NE(w1, w2);
  EXPECT_EQ(fs::path(w1).parent_path().parent_path(), rig.root());
  EXPECT_EQ(fs::path(w2).parent_path().parent_path(), rig.root());
  EXPECT_TRUE(rig.left().empty());
}

TEST(Denoise, AStopWhileRemovingNoiseEndsEverything) {
  DenoiseRig rig;
  write_file(rig.dir / "a.wav", "x");
  const auto conv = fake_converter(rig.dir.path(), rig.dir / "log");
  Signal removing(rig.dir / "removing");
  // The script marks that it has started, then replaces itself with a 30-second sleep, so only a
  // kill can end the job promptly.
  const auto df = fake_deep_filter(rig.dir.path(), rig.df_log, "echo > '" + removing.path().string() + "'; exec sleep 30");
  const std::string id = "denoise-stop";
  auto job = std::async(std::launch::async, [&] { return rig.run(rig.dir / "a.wav", tools_with(conv, df, rig.temp), 50, id); });
  // Waiting for the mark means the stop arrives while the remover is running, not before it has
  // started.
  ASSERT_TRUE(removing.wait());
  ASSERT_TRUE(stop_when_running(id));
  // Twenty seconds is well under the sleep's 30, so a ready future shows the stop ended the
  // remover.
  ASSERT_EQ(job.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto r = job.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Stopped");
  EXPECT_TRUE(rig.left().empty());
  EXPECT_TRUE(names_in(rig.out).empty());
}

TEST(Denoise, SystemTempFolderComesFromTmpdir) {
  const char* old = std::getenv("TMPDIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // A non-empty TMPDIR is used as is; an empty or unset one falls back to /tmp.
  setenv("TMPDIR", "/var/tmp/x", 1);
  EXPECT_EQ(default_job_tools().temp_dir(), fs::path("/var/tmp/x"));
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(default_job_tools().temp_dir(), fs::path("/tmp"));
  unsetenv("TMPDIR");
  EXPECT_EQ(default_job_tools().temp_dir(), fs::path("/tmp"));
  // The earlier TMPDIR is restored when there was one; otherwise it stays unset, as the step above
  // left it.
  if (saved) setenv("TMPDIR", saved->c_str(), 1);
}

// The shipped noise remover, once it is built beside the test programs.
TEST(Denoise, RealNoiseRemover) {
  // VELQ_BIN_DIR comes from the build. The test is skipped unless an executable remover is found
  // there.
  const fs::path real = fs::path(VELQ_BIN_DIR) / "deep-filter";
  if (::access(real.c_str(), X_OK) != 0) GTEST_SKIP() << "no deep-filter in " << VELQ_BIN_DIR;
  DenoiseRig rig;
  // Mixes a one-second 300 Hz tone with white noise at amplitude 0.05, giving the real remover
  // something to clean. This needs ffmpeg on PATH.
  ASSERT_EQ(sh("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=300:duration=1' -f lavfi -i "
               "'anoisesrc=color=white:amplitude=0.05:duration=1' -filter_complex amix=inputs=2 '" +
               (rig.dir / "noisy.wav").string() + "'"),
            0);
  // Strength 100 is the highest value that reaches the remover unchanged.
  auto r = rig.run(rig.dir / "noisy.wav", tools_with(system_ffmpeg(), real, rig.temp), 100);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NEAR(ffprobe_seconds(rig.out / "noisy-clean.wav"), 1.0, 0.1);
  EXPECT_TRUE(rig.left().empty());
}

}  // namespace
}  // namespace velq::test
