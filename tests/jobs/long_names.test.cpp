// Inputs whose names already fill the file system's limit: every job still writes its results,
// under names shortened at the end of the input's name.
#include <gtest/gtest.h>

#include "job_fixtures.hpp"

namespace velq::test {
namespace {

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

struct LongNameRig {
  TempDir dir;
  RecordingApp app;
  // 251 bytes: 200 "a", then 25 "é" of two bytes each, then "x"; every odd byte count ends inside an "é".
  const std::string stem = std::string(200, 'a') + repeat("\xC3\xA9", 25) + "x";
  fs::path input = dir / (stem + ".wav");
  fs::path out = dir / "out";
  fs::path temp = dir / "tmp";

  LongNameRig() {
    make_tone(input, 1);
    fs::create_directory(temp);
  }

  Result<PathList> run(const Action& action, const JobTools& tools, const std::string& pattern = "") {
    return execute_job(app, "long", input.string(), out.string(), pattern, action, tools);
  }
  // The input's name cut to `bytes`, followed by `rest`.
  std::string name(std::size_t bytes, const std::string& rest) const { return stem.substr(0, bytes) + rest; }
};

TEST(LongNames, CutWritesAShortenedName) {
  LongNameRig rig;
  auto r = rig.run(Cut{0, 0.5}, tools_with(system_ffmpeg()));
  ASSERT_TRUE(r.ok()) << r.error();
  // Room for 247 bytes of the name, which would end inside an "é": 246 are kept.
  const fs::path want = rig.out / rig.name(246, "-cut.wav");
  EXPECT_EQ(r.value(), PathList{want.string()});
  EXPECT_NEAR(ffprobe_seconds(want), 0.5, 0.05);
  EXPECT_EQ(names_in(rig.out), std::vector<std::string>{want.filename().string()});

  // A second run finds the name taken and makes room for the suffix.
  auto again = rig.run(Cut{0, 0.5}, tools_with(system_ffmpeg()));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), PathList{(rig.out / rig.name(244, "-cut-2.wav")).string()});
}

TEST(LongNames, SplitWritesEveryPart) {
  LongNameRig rig;
  auto r = rig.run(Split{{0.4}}, tools_with(system_ffmpeg()));
  ASSERT_TRUE(r.ok()) << r.error();
  const fs::path one = rig.out / rig.name(244, "-part1.wav");
  const fs::path two = rig.out / rig.name(244, "-part2.wav");
  EXPECT_EQ(r.value(), (PathList{one.string(), two.string()}));
  EXPECT_NEAR(ffprobe_seconds(one), 0.4, 0.05);
  EXPECT_NEAR(ffprobe_seconds(two), 0.6, 0.05);
}

TEST(LongNames, DenoiseSavesTheResult) {
  LongNameRig rig;
  // Stands in for the noise remover: its result is its input, written where it writes.
  const fs::path df = rig.dir / "fake-deep-filter";
  write_script(df, "cp \"$6\" \"$5/in.wav\"");
  auto r = rig.run(Denoise{50}, tools_with(system_ffmpeg(), df, rig.temp));
  ASSERT_TRUE(r.ok()) << r.error();
  const fs::path want = rig.out / rig.name(244, "-clean.wav");
  EXPECT_EQ(r.value(), PathList{want.string()});
  EXPECT_NEAR(ffprobe_seconds(want), 1.0, 0.05);
}

}  // namespace
}  // namespace velq::test
