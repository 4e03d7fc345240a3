/*
 * Table tests for the pure helpers that build converter arguments: codec choice by extension, the
 * decimal text of seconds, the loudness filter string, the length of a time range, and the leading
 * arguments of every converter run. None of them starts a program, so each expectation pins the
 * exact strings that the jobs pass on.
 */
#include "jobs/ffmpeg_args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using velq::codec_args;
using velq::range_span;
using velq::seconds_text;
using Args = std::vector<std::string>;

namespace {

// One row: an extension, an optional bitrate, and the exact arguments expected.
struct CodecCase {
  std::string ext;
  std::optional<std::string> bitrate;
  Args expected;
};

class CodecArgs : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecArgs, FollowTheTable) {
  const CodecCase& c = GetParam();
  EXPECT_EQ(codec_args(c.ext, c.bitrate), c.expected) << c.ext;
}

// Lossy formats get a codec and a bitrate: 192k when none is given, while an empty string is
// passed through unchanged. mka forces flac and wv adds only a frame size, and both ignore the
// bitrate. wav, flac, an empty extension and upper-case MP3 get no arguments, so the lookup is
// case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Table, CodecArgs,
    ::testing::Values(CodecCase{"mp3", {}, {"-c:a", "libmp3lame", "-b:a", "192k"}},
                      CodecCase{"opus", "128k", {"-c:a", "libopus", "-b:a", "128k"}},
                      CodecCase{"m4a", "", {"-c:a", "aac", "-b:a", ""}},
                      CodecCase{"aac", {}, {"-c:a", "aac", "-b:a", "192k"}},
                      CodecCase{"ogg", "96k", {"-c:a", "libvorbis", "-b:a", "96k"}},
                      CodecCase{"oga", {}, {"-c:a", "libvorbis", "-b:a", "192k"}},
                      CodecCase{"wma", {}, {"-c:a", "wmav2", "-b:a", "192k"}},
                      CodecCase{"ac3", {}, {"-c:a", "ac3", "-b:a", "192k"}},
                      CodecCase{"mp2", {}, {"-c:a", "mp2", "-b:a", "192k"}},
                      CodecCase{"mka", "320k", {"-c:a", "flac"}},
                      CodecCase{"wv", "320k", {"-frame_size", "4096"}},
                      CodecCase{"MP3", {}, {}},
                      CodecCase{"wav", "320k", {}},
                      CodecCase{"flac", "320k", {}},
                      CodecCase{"", {}, {}}));

TEST(SecondsText, ShortestPositionalDecimal) {
  // The shortest decimal that reads back to the same double, never with an exponent. Negative zero
  // prints as 0, 1e-7 and 1e21 are written out in full, and 0.1 + 0.2 keeps all 17 significant
  // digits.
  const std::vector<std::pair<double, std::string>> cases{
      {0, "0"},       {-0.0, "0"},   {12.5, "12.5"}, {90, "90"},      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},            {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},              {-1.5, "-1.5"},  {12.25, "12.25"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(seconds_text(v), text) << v;
}

TEST(EnhanceFilter, WritesTheTargetIntoTheTemplate) {
  EXPECT_EQ(velq::enhance_filter(-16), "highpass=f=80,loudnorm=I=-16:TP=-1.5:LRA=11");
  EXPECT_EQ(velq::enhance_filter(-23), "highpass=f=80,loudnorm=I=-23:TP=-1.5:LRA=11");
  EXPECT_EQ(velq::enhance_filter(-14.5), "highpass=f=80,loudnorm=I=-14.5:TP=-1.5:LRA=11");
}

TEST(RangeSpan, CountsOnlyAPositiveLength) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With an end, the span is end minus start (12.5 - 2 = 10.5); without one it runs to the
  // duration (60 - 15 = 45). A zero, negative or NaN span gives none, and so does having neither
  // an end nor a duration.
  EXPECT_EQ(range_span(2, 12.5, std::nullopt), 10.5);
  EXPECT_EQ(range_span(15, std::nullopt, 60.0), 45.0);
  EXPECT_EQ(range_span(15, std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(range_span(10, 5.0, 60.0), std::nullopt);
  EXPECT_EQ(range_span(10, 10.0, 60.0), std::nullopt);
  EXPECT_EQ(range_span(90, std::nullopt, 60.0), std::nullopt);
  EXPECT_EQ(range_span(0, nan, 60.0), std::nullopt);
  // An end wins over the duration even when the duration is absent or shorter.
  EXPECT_EQ(range_span(0, 100.0, 60.0), 100.0);
}

TEST(FfmpegCommand, LeadingArgumentsAndMissingConverter) {
  auto cmd = velq::ffmpeg_command(std::filesystem::path("/opt/x/ffmpeg"));
  ASSERT_TRUE(cmd.ok());
  EXPECT_EQ(cmd->program, "/opt/x/ffmpeg");
  // Every run overwrites its output, never reads stdin, logs only errors, and writes progress as
  // key=value lines on stdout.
  EXPECT_EQ(cmd->args, (Args{"-y", "-nostdin", "-loglevel", "error", "-progress", "pipe:1", "-nostats"}));

  // With no converter path the call fails with the reinstall message instead of returning a
  // command.
  auto none = velq::ffmpeg_command(std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "ffmpeg is missing from the app. Reinstall Velquarion Audio.");
}

}  // namespace
