/*
 * Checks the split job end to end. clean_split_points turns the user's points into sorted,
 * positive cut times, and part_pattern fills in a default naming pattern or appends a part number
 * to it. execute_job with a Split action then runs the converter once per part, each run with
 * "-ss" and, for all parts but the last, "-to". A table of cases compares part names, converter
 * arguments and progress steps against a fake converter that logs its runs. The other tests cover
 * no usable point, a taken name, a stop, a failure, an empty part and the real ffmpeg.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "job_fixtures.hpp"
#include "jobs/pipelines.hpp"

namespace velq::test {
namespace {

using Args = std::vector<std::string>;

TEST(SplitPoints, CleanedAscendingPositiveAndOnce) {
  // NaN and -0.0 are dropped along with zero and the negatives, and repeats collapse, so {nan, 2,
  // -0.0, 1} leaves {1, 2}.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(clean_split_points({30, 10, 10, 0, -5}), (std::vector<double>{10, 30}));
  EXPECT_EQ(clean_split_points({nan, 2, -0.0, 1}), (std::vector<double>{1, 2}));
  EXPECT_EQ(clean_split_points({50, 40, 40, 20.5, 50}), (std::vector<double>{20.5, 40, 50}));
  EXPECT_TRUE(clean_split_points({}).empty());
  EXPECT_TRUE(clean_split_points({0, -1}).empty());
}

TEST(SplitPoints, PartPattern) {
  // A blank or whitespace-only pattern becomes "{name}-{tool}". A pattern with neither "{n}" nor
  // "{tool}" gets "-{n}" appended with its spaces kept, so " x " gives " x -{n}".
  EXPECT_EQ(part_pattern(""), "{name}-{tool}");
  EXPECT_EQ(part_pattern(" \t "), "{name}-{tool}");
  EXPECT_EQ(part_pattern("x"), "x-{n}");
  EXPECT_EQ(part_pattern(" x "), " x -{n}");
  EXPECT_EQ(part_pattern("{name}_{n}"), "{name}_{n}");
  EXPECT_EQ(part_pattern("{tool}"), "{tool}");
}

// One table row: raw points and a pattern go in, and the expected part names, converter range
// options and progress steps come out.
struct SplitCase {
  std::string label;
  std::vector<double> points;
  std::string pattern;
  std::string duration;  // what the fake probe reports
  std::vector<std::string> names;
  std::vector<Args> ranges;  // the options between the input and the output of each part
  // Each entry is a step text and a percent. Each part first reports 0, then the share written.
  // std::nullopt marks a part whose end is not known, and such a part has only that one entry.
  std::vector<Progress> progress;
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

// The fake converter reports 5 s written for every part, so each percent shows the span measured.
TEST_P(SplitTable, PartsNamesRangesAndSteps) {
  const SplitCase& c = GetParam();
  TempDir dir;
  RecordingApp app;
  const fs::path log = dir / "log";
  // Each run prints out_time_us=5000000, so every part reports 5 s written. With a 60 s probe and
  // points 10 and 30, the spans are 10, 20 and 30 s, giving 50, 25 and 16 percent; 16.67 is kept
  // as 16.
  const auto conv = fake_converter(dir.path(), log, c.duration, "echo out_time_us=5000000\nprintf data > \"$out\"");
  write_file(dir / "song.wav", "x");
  auto r = execute_job(app, "split", (dir / "song.wav").string(), (dir / "out").string(), c.pattern,
                       Split{c.points}, tools_with(conv));
  ASSERT_TRUE(r.ok()) << r.error();
  PathList expected;
  // The expected paths are the final names in the out folder, in part order.
  for (const auto& n : c.names) expected.push_back((dir / "out" / n).string());
  EXPECT_EQ(r.value(), expected);
  const auto runs = logged_runs(log);
  ASSERT_EQ(runs.size(), c.names.size());
  // Part i must have been run with "-i" and the input, then that part's range options, then its
  // path from expected.
  for (size_t i = 0; i < runs.size(); ++i) {
    Args want{"-i", (dir / "song.wav").string()};
    want.insert(want.end(), c.ranges[i].begin(), c.ranges[i].end());
    want.push_back(expected[i]);
    EXPECT_EQ(unstaged(after_leading(runs[i])), want) << "part " << i + 1;
  }
  // progress_of collects every step recorded under the job id "split", in order.
  EXPECT_EQ(progress_of(app, "split"), c.progress);
}

// In one_point_no_probe the first part is 12.25 s long, and 5/12.25 is 40.8 %, kept as 40; with no
// probed length the last part gets no percent. point_past_the_end cuts at 90 s in a 60 s input, so
// part 1 spans 90 s (5.5 %, kept as 5) and part 2, which starts past the end, gets none.
// numbered_pattern's first part spans 1 s, so 500 % is held to 100.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, SplitTable,
    ::testing::Values(
        SplitCase{"messy_points",
                  {30, 10, 10, 0, -5},
                  "",
                  "00:01:00.00",
                  {"song-part1.wav", "song-part2.wav", "song-part3.wav"},
                  {{"-ss", "0", "-to", "10"}, {"-ss", "10", "-to", "30"}, {"-ss", "30"}},
                  {{"Writing part 1 of 3", 0.0}, {"Writing part 1 of 3", 50.0}, {"Writing part 2 of 3", 0.0},
                   {"Writing part 2 of 3", 25.0}, {"Writing part 3 of 3", 0.0}, {"Writing part 3 of 3", 16.0}}},
        SplitCase{"one_point_no_probe",
                  {12.25},
                  "x",
                  "N/A",
                  {"x-1.wav", "x-2.wav"},
                  {{"-ss", "0", "-to", "12.25"}, {"-ss", "12.25"}},
                  {{"Writing part 1 of 2", 0.0}, {"Writing part 1 of 2", 40.0}, {"Writing part 2 of 2", std::nullopt}}},
        SplitCase{"point_past_the_end",
                  {90},
                  "{name}-{tool}-{n}",
                  "00:01:00.00",
                  {"song-part1-1.wav", "song-part2-2.wav"},
                  {{"-ss", "0", "-to", "90"}, {"-ss", "90"}},
                  {{"Writing part 1 of 2", 0.0}, {"Writing part 1 of 2", 5.0}, {"Writing part 2 of 2", std::nullopt}}},
        SplitCase{"blank_pattern_reverse_points",
                  {50, 40, 40, 20.5},
                  "   ",
                  "00:01:00.00",
                  {"song-part1.wav", "song-part2.wav", "song-part3.wav", "song-part4.wav"},
                  {{"-ss", "0", "-to", "20.5"}, {"-ss", "20.5", "-to", "40"}, {"-ss", "40", "-to", "50"}, {"-ss", "50"}},
                  {{"Writing part 1 of 4", 0.0}, {"Writing part 1 of 4", 24.0}, {"Writing part 2 of 4", 0.0},
                   {"Writing part 2 of 4", 25.0}, {"Writing part 3 of 4", 0.0}, {"Writing part 3 of 4", 50.0},
                   {"Writing part 4 of 4", 0.0}, {"Writing part 4 of 4", 50.0}}},
        SplitCase{"numbered_pattern",
                  {1},
                  "{name}_{n}",
                  "00:00:11.00",
                  {"song_1.wav", "song_2.wav"},
                  {{"-ss", "0", "-to", "1"}, {"-ss", "1"}},
                  {{"Writing part 1 of 2", 0.0}, {"Writing part 1 of 2", 100.0}, {"Writing part 2 of 2", 0.0},
                   {"Writing part 2 of 2", 50.0}}}),
    [](const auto& info) { return info.param.label; });

// Points 0, none, and only negatives all clean to an empty list, so the converter never runs. The
// output folder is still made and stays empty.
TEST(Split, NoUsablePointWritesNothing) {
  for (const std::vector<double>& points : {std::vector<double>{0}, std::vector<double>{}, std::vector<double>{-1, -2}}) {
    TempDir dir;
    RecordingApp app;
    const fs::path log = dir / "log";
    write_file(dir / "song.wav", "x");
    auto r = execute_job(app, "j", (dir / "song.wav").string(), (dir / "out").string(), std::nullopt, Split{points},
                         tools_with(fake_converter(dir.path(), log)));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Add at least one split point");
    EXPECT_TRUE(fs::is_directory(dir / "out"));
    EXPECT_TRUE(names_in(dir / "out").empty());
    EXPECT_TRUE(logged_runs(log).empty());
  }
}

// An existing song-part2.wav moves part 2 alone to song-part2-2.wav. Parts 1 and 3 keep their
// names, and the existing file keeps its content.
TEST(Split, ATakenPartNameMovesOnlyThatPart) {
  TempDir dir;
  RecordingApp app;
  write_file(dir / "song.wav", "x");
  write_file(dir / "out" / "song-part2.wav", "mine");
  auto r = execute_job(app, "j", (dir / "song.wav").string(), (dir / "out").string(), "", Split{{1, 2}},
                       tools_with(fake_converter(dir.path(), dir / "log")));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), (PathList{(dir / "out" / "song-part1.wav").string(), (dir / "out" / "song-part2-2.wav").string(),
                                 (dir / "out" / "song-part3.wav").string()}));
  EXPECT_EQ(read_file(dir / "out" / "song-part2.wav"), "mine");
}

TEST(Split, AStopDuringPartTwoRemovesEveryPart) {
  TempDir dir;
  RecordingApp app;
  const fs::path log = dir / "log";
  Signal part2(dir / "part2-started");
  // For part 2 the fake writes a partial file, signals, then execs a 30 s sleep, so the stop
  // arrives while that program runs.
  const auto conv = fake_converter(dir.path(), log, "00:01:00.00",
                                   "case \"$out\" in *part2*) printf partial > \"$out\"; echo > '" +
                                       part2.path().string() + "'; exec sleep 30;; esac\n"
                                   "printf data > \"$out\"");
  write_file(dir / "song.wav", "x");
  write_file(dir / "out" / "keep.txt", "other file");
  const std::string id = "split-stop";
  auto job = std::async(std::launch::async, [&] {
    return execute_job(app, id, (dir / "song.wav").string(), (dir / "out").string(), "", Split{{10, 20}},
                       tools_with(conv));
  });
  // The first piece's program is taken out before the second's starts, so the one registered now is the second's.
  ASSERT_TRUE(part2.wait());
  ASSERT_TRUE(stop_when_running(id));
  // The 20 s wait is shorter than the sleep, so a ready future shows that the stop ended the
  // program rather than outwaiting it.
  ASSERT_EQ(job.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto r = job.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Stopped");
  // Part 1, already finished, is removed along with part 2's partial file. keep.txt, which the job
  // did not write, stays, and part 3 never starts.
  EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(logged_runs(log).size(), 2u);
  EXPECT_EQ(steps_of(app, id), (std::vector<std::string>{"Writing part 1 of 3", "Writing part 2 of 3"}));
}

TEST(Split, AConverterFailureKeepsTheFinishedParts) {
  TempDir dir;
  RecordingApp app;
  const fs::path log = dir / "log";
  // Part 2's fake writes half a file and exits 1 with "Invalid data" on stderr, which becomes the
  // error after "ffmpeg failed: ". Part 3 never runs, so two runs are logged.
  const auto conv = fake_converter(dir.path(), log, "00:01:00.00",
                                   "case \"$out\" in *part2*) printf half > \"$out\"; echo 'Invalid data' >&2; exit 1;; esac\n"
                                   "printf data > \"$out\"");
  write_file(dir / "song.wav", "x");
  auto r = execute_job(app, "j", (dir / "song.wav").string(), (dir / "out").string(), "", Split{{10, 20}},
                       tools_with(conv));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ffmpeg failed: Invalid data");
  // The failed part's half file goes; the finished part stays.
  EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"song-part1.wav"}));
  EXPECT_EQ(logged_runs(log).size(), 2u);
}

// Two points closer than the converter can cut: that part comes out with no audio (its position
// stays 0) and is dropped; the parts around it keep their numbers.
TEST(Split, APartWithNoAudioIsSkipped) {
  TempDir dir;
  RecordingApp app;
  const fs::path log = dir / "log";
  // Its probe of part 2, the output it wrote with no audio, finds no length.
  const auto conv = fake_converter(dir.path(), log, "00:01:00.00",
                                   "case \"$out\" in *part2*) echo out_time_us=0;; *) echo out_time_us=5000000;; esac\n"
                                   "printf data > \"$out\"");
  // Replaces the script's first line with a branch in front: a call whose fourth argument names
  // part 2 gets "Duration: N/A" on stderr and exit 0. Every other call runs the rest of the
  // earlier script.
  const std::string script = read_file(conv);
  write_script(conv, "case \"$4\" in *part2*) echo '  Duration: N/A, bitrate: N/A' >&2; exit 0;; esac\n" +
                         script.substr(script.find('\n') + 1));
  write_file(dir / "song.wav", "x");
  // Points 10 and 10.00001 make part 2 only 0.00001 s long. Parts 1 and 3 keep their numbers, and
  // the converter still ran three times.
  auto r = execute_job(app, "j", (dir / "song.wav").string(), (dir / "out").string(), "", Split{{10, 10.00001}},
                       tools_with(conv));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), (PathList{(dir / "out" / "song-part1.wav").string(), (dir / "out" / "song-part3.wav").string()}));
  EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"song-part1.wav", "song-part3.wav"}));
  EXPECT_EQ(logged_runs(log).size(), 3u);
}

TEST(Split, RealConverterWritesNoPartAtOrPastTheEnd) {
  TempDir dir;
  RecordingApp app;
  // A 2 s tone cut at 1, 2 and 3 s: the cuts at and past the end leave nothing to write, so two
  // files come back, the second about 1 s long.
  make_tone(dir / "tone.wav", 2);
  auto r = execute_job(app, "j", (dir / "tone.wav").string(), (dir / "out").string(), "", Split{{1, 2, 3}},
                       tools_with(system_ffmpeg()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), (PathList{(dir / "out" / "tone-part1.wav").string(), (dir / "out" / "tone-part2.wav").string()}));
  EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"tone-part1.wav", "tone-part2.wav"}));
  EXPECT_NEAR(ffprobe_seconds((*r)[1]), 1.0, 0.05);
}

TEST(Split, RealConverterWritesConsecutiveParts) {
  TempDir dir;
  RecordingApp app;
  // Cut at 1 and 2.5 s, the 3 s tone gives parts of 1, 1.5 and 0.5 s, each within 0.05 s, which
  // together make up the whole tone.
  make_tone(dir / "tone.wav", 3);
  auto r = execute_job(app, "j", (dir / "tone.wav").string(), (dir / "out").string(), "", Split{{1, 2.5}},
                       tools_with(system_ffmpeg()));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_NEAR(ffprobe_seconds((*r)[0]), 1.0, 0.05);
  EXPECT_NEAR(ffprobe_seconds((*r)[1]), 1.5, 0.05);
  EXPECT_NEAR(ffprobe_seconds((*r)[2]), 0.5, 0.05);
}

}  // namespace
}  // namespace velq::test
