// Enhance: the loudness filter's output keeps the input's rate and channels, and short clips are
// measured first and get one gain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "job_fixtures.hpp"
#include "jobs/ffmpeg_args.hpp"
#include "jobs/pipelines.hpp"

namespace velq::test {
namespace {

using Args = std::vector<std::string>;

// Integrated loudness (LUFS) and true peak (dBTP) of a file, from the converter's loudness meter.
Loudness measured_loudness(const fs::path& file) {
  // ebur128 with peak=true prints a summary whose `I:` line comes before its `Peak:` line. grep
  // keeps those two lines and awk takes the number from each, so the first line read is integrated
  // loudness and the second is true peak.
  const std::string cmd = "ffmpeg -nostdin -hide_banner -nostats -i '" + file.string() +
                          "' -af ebur128=peak=true -f null - 2>&1 | grep -E '^ +(I|Peak):' | awk '{print $2}'";
  FILE* p = popen(cmd.c_str(), "r");
  // NaN stands for a value that could not be read. Every ordered comparison against it is false,
  // so a test checking it fails.
  Loudness l{std::nan(""), std::nan("")};
  if (!p) return l;
  char buf[64] = {};
  if (std::fgets(buf, sizeof buf, p)) l.integrated = std::atof(buf);
  if (std::fgets(buf, sizeof buf, p)) l.true_peak = std::atof(buf);
  pclose(p);
  return l;
}

TEST(EnhanceMeasure, ReadsTheLoudnessReport) {
  // The metadata holds an unrelated `input_i` before the loudnorm block, and the expected -30.27
  // shows the values are taken from the block, not from the first match.
  const std::string report =
      "Input #0, wav, from 'in.wav':\n  Metadata:\n    comment         : \"input_i\" : \"0\"\n"
      "[Parsed_loudnorm_1 @ 0x55] \n{\n\t\"input_i\" : \"-30.27\",\n\t\"input_tp\" : \"-10.82\",\n"
      "\t\"input_lra\" : \"0.00\",\n\t\"target_offset\" : \"21.39\"\n}\n";
  const auto m = parse_loudness_report(report);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->integrated, -30.27);
  EXPECT_EQ(m->true_peak, -10.82);
  // A `-inf` reading for silent input parses as infinity rather than failing.
  const auto silent = parse_loudness_report("{\n\"input_i\" : \"-inf\",\n\"input_tp\" : \"-inf\"\n}");
  ASSERT_TRUE(silent);
  EXPECT_TRUE(std::isinf(silent->integrated));
  // A report without the block yields nothing, and so does a block with `input_i` but no
  // `input_tp`.
  EXPECT_FALSE(parse_loudness_report("Duration: 00:00:01.50, bitrate: 352 kb/s"));
  EXPECT_FALSE(parse_loudness_report("{\n\"input_i\" : \"-20\"\n}"));
}

TEST(EnhanceMeasure, GainReachesTheTargetUnlessThePeakLimitStopsIt) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double target, integrated, true_peak, gain;
  } cases[] = {
      {-23, -30, -10, 7},      // reachable: peak ends at -3 dBTP
      {-14, -30, -10, 8.5},    // the peak would pass -1.5 dBTP: stops there
      {-16, -10, -0.5, -6},    // a loud clip is turned down
      {-16, -inf, -inf, 0},    // silence: nothing to measure
  };
  // The gain is the smaller of target minus integrated and -1.5 minus true peak. From -30 to -23
  // that is min(7, 8.5) = 7; for -14 it is min(16, 8.5) = 8.5. A loud clip gets min(-6, -1) = -6.
  // Silence is a separate case that gives 0.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(short_clip_gain(c.target, {c.integrated, c.true_peak}), c.gain) << c.target << " " << c.integrated;
}

// A short clip takes two converter runs: the measurement (no file, no event) and the gain.
TEST(EnhanceShortClip, MeasuresFirstThenAppliesOneGain) {
  TempDir dir;
  RecordingApp app;
  const fs::path log = dir / "log";
  // The script tells the measurement run apart by `print_format=json` in its arguments and answers
  // it on stderr with a report of -30 LUFS and -12 dBTP. Any other run prints a finished progress
  // line and writes data to its output.
  const auto conv = fake_converter(
      dir.path(), log, "00:00:01.50",
      "case \"$*\" in *print_format=json*) printf '{\\n\"input_i\" : \"-30.00\",\\n\"input_tp\" : \"-12.00\"\\n}\\n' >&2;"
      " exit 0;; esac\necho out_time_us=1500000\nprintf data > \"$out\"");
  write_file(dir / "in.mp3", "x");
  auto r = execute_job(app, "short", (dir / "in.mp3").string(), (dir / "out").string(), "", Enhance{-16},
                       tools_with(conv));
  ASSERT_TRUE(r.ok()) << r.error();
  const auto runs = logged_runs(log);
  ASSERT_EQ(runs.size(), 2u);
  // The measurement run has no overwrite or progress flags. It sends loudnorm's report through the
  // null muxer, with the same highpass placed before it.
  EXPECT_EQ(runs[0], (Args{"-nostdin", "-nostats", "-hide_banner", "-i", (dir / "in.mp3").string(), "-af",
                           "highpass=f=80,loudnorm=I=-16:TP=-1.5:LRA=11:print_format=json", "-f", "null", "-"}));
  // Against a -16 target, min(-16 - -30, -1.5 - -12) = min(14, 10.5) = 10.5 dB. The peak limit
  // sets the gain, which is applied as one volume filter after the highpass, and mp3 gets the
  // table's default codec and bitrate.
  EXPECT_EQ(unstaged(after_leading(runs[1])), (Args{"-i", (dir / "in.mp3").string(), "-af", "highpass=f=80,volume=10.5dB", "-c:a",
                                          "libmp3lame", "-b:a", "192k", (dir / "out" / "in-enhanced.mp3").string()}));
  // Only the gain run reports progress: 0 when it starts and 100 when it ends.
  EXPECT_EQ(progress_of(app, "short"), (std::vector<Progress>{{"Enhancing", 0.0}, {"Enhancing", 100.0}}));
}

TEST(EnhanceShortClip, AFailedMeasurementWritesNothing) {
  TempDir dir;
  RecordingApp app;
  const fs::path log = dir / "log";
  const auto conv = fake_converter(dir.path(), log, "00:00:02.00",
                                   "case \"$*\" in *print_format=json*) echo 'Invalid data found' >&2; exit 1;; esac\n"
                                   "printf data > \"$out\"");
  write_file(dir / "in.wav", "x");
  auto r = execute_job(app, "bad", (dir / "in.wav").string(), (dir / "out").string(), "", Enhance{-16},
                       tools_with(conv));
  ASSERT_FALSE(r.ok());
  // The measurement's stderr becomes the error message. The gain run never starts, so the log
  // holds one run and no output is written.
  EXPECT_EQ(r.error(), "ffmpeg failed: Invalid data found");
  EXPECT_EQ(logged_runs(log).size(), 1u);
  EXPECT_TRUE(names_in(dir / "out").empty());
}

// The loudness filter resamples to 192 kHz; the result must come back at the input's own rate and
// channel count, which some encoders need (Vorbis and WMA refuse 192 kHz).
TEST(EnhanceRealConverter, KeepsTheRateAndChannels) {
  // The inputs sit at 44.1, 48 and 22.05 kHz; two are stereo and one mono, and each lasts 3.2 s.
  struct Case {
    std::string name, make;
  } cases[] = {
      {"in.ogg", "sine=frequency=440:sample_rate=44100:duration=3.2 -ac 2"},
      {"in.wma", "sine=frequency=440:sample_rate=48000:duration=3.2 -ac 2"},
      {"in.wav", "sine=frequency=440:sample_rate=22050:duration=3.2"},
  };
  TempDir dir;
  RecordingApp app;
  for (const auto& c : cases) {
    const fs::path in = dir / c.name;
    // lavfi generates the tone, and `-ac 2` makes the ogg and wma inputs stereo. This needs ffmpeg
    // on PATH.
    ASSERT_EQ(sh("ffmpeg -nostdin -loglevel error -y -f lavfi -i " + c.make + " '" + in.string() + "'"), 0);
    auto r = execute_job(app, c.name, in.string(), (dir / "out").string(), "", Enhance{-16}, tools_with(system_ffmpeg()));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    ASSERT_EQ(r->size(), 1u);
    // Both the sample rate and the channel count must match the input's.
    EXPECT_EQ(rate_and_channels(r->front()), rate_and_channels(in)) << c.name;
    EXPECT_NEAR(ffprobe_seconds(r->front()), 3.2, 0.1) << c.name;
  }
}

TEST(EnhanceRealConverter, AShortSpeechClipReachesItsTarget) {
  TempDir dir;
  const fs::path speech = dir / "speech.wav";
  const fs::path clip = dir / "clip.wav";
  // This needs espeak-ng on PATH. The speech is cut to 1.5 s and lowered by 10 dB so it starts
  // well below both targets.
  ASSERT_EQ(sh("espeak-ng -w '" + speech.string() + "' 'Hello there, this is a short test.'"), 0);
  ASSERT_EQ(sh("ffmpeg -nostdin -loglevel error -y -i '" + speech.string() + "' -t 1.5 -af volume=-10dB '" +
               clip.string() + "'"),
            0);
  const Loudness before = measured_loudness(clip);
  ASSERT_LT(before.integrated, -25) << "the clip must start well below the targets";

  // -23 is in reach; at -14 this speech's peaks would pass the limit, so the gain stops there.
  for (const double target : {-23.0, -14.0}) {
    RecordingApp app;
    const std::string id = "speech" + std::to_string(static_cast<int>(target));
    auto r = execute_job(app, id, clip.string(), (dir / id).string(), "", Enhance{target}, tools_with(system_ffmpeg()));
    ASSERT_TRUE(r.ok()) << r.error();
    const Loudness after = measured_loudness(r->front());
    // When the target is in reach, the result lands within 1 LU of -23. At -14 the true peak is
    // held within 0.5 dB of ENHANCE_TRUE_PEAK, and loudness still rises by more than 5 LU.
    if (target == -23.0) {
      EXPECT_NEAR(after.integrated, target, 1.0);
    } else {
      EXPECT_NEAR(after.true_peak, ENHANCE_TRUE_PEAK, 0.5);
      EXPECT_GT(after.integrated, before.integrated + 5);
    }
    EXPECT_EQ(rate_and_channels(r->front()), rate_and_channels(clip));
    const auto progress = progress_of(app, id);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (Progress{"Enhancing", 0.0}));
    EXPECT_EQ(progress.back(), (Progress{"Enhancing", 100.0}));
  }
}

}  // namespace
}  // namespace velq::test
