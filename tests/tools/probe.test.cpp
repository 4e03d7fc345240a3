/*
 * Checks parse_duration, which finds the first line starting with "Duration:" in a converter's
 * stderr report and turns its hours, minutes and seconds into seconds. Leading blanks on that line
 * are allowed. Its helpers parse_decimal and next_duration_number are tested too. probe_duration
 * runs a given converter with fixed arguments, ignores the exit status, replaces invalid UTF-8 in
 * stderr and parses that text. A result holds either seconds or one of two error texts.
 */
#include "tools/probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/test_support.hpp"
#include "tools/ffmpeg.hpp"
#include "tools/float_text.hpp"

namespace velq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;
using test::write_script;

// The value is cut at the first comma, line end or repeated key, then trimmed and split on ':'.
// Pieces that are not numbers are dropped, and exactly three must remain. So "00:xx:03:25.0" keeps
// 00, 03 and 25.0, giving 0 + 180 + 25 = 205 seconds. In "00: 03:25" the piece " 03" fails the
// no-blank rule, leaving two numbers, so it fails as odd text.
TEST(ParseDuration, Texts) {
  struct Case {
    std::string err;
    std::optional<double> seconds;  // none: `failure` is expected
    std::string failure;
  } cases[] = {
      {"Input #0, wav\n  Duration: 00:03:25.47, bitrate: 1411 kb/s\n", 205.47, ""},
      {"  Duration: 00:03:25.47, start: 0\r\n", 205.47, ""},
      {"  Duration: 00:03:25.47, start: 0\n", 205.47, ""},
      {"Duration: 00:00:01.5", 1.5, ""},                            // no comma, no newline
      {"Duration:\t01:00:00.00 ,x", 3600.0, ""},                    // blanks around are trimmed
      {"Duration: 00:xx:03:25.0, b", 205.0, ""},                    // a non-number piece is skipped
      {"Duration: -1:00:00, x", -3600.0, ""},
      {"Duration: +1:1e1:.5, x", 3600 + 600 + 0.5, ""},
      {"Duration: 00:00:01.00 Duration: 00:00:02.00\n", 1.0, ""},  // cut at the second key
      {"Duration: 0:0:1\nDuration: 0:0:2\n", 1.0, ""},              // first line only
      // Only a line that starts with the key is the header's: a metadata value holding it is not.
      {"    title : Duration: 00:00:01.00\n  Duration: 00:05:00.00, x\n", 300.0, ""},
      {"x Duration: 0:0:1\n", std::nullopt, "Could not read the file length"},
      {"Duration: N/A, bitrate: N/A\n", std::nullopt, "Odd duration text: N/A"},
      {"Duration: 10:00, x\n", std::nullopt, "Odd duration text: 10:00"},
      {"Duration: 1:2:3:4, x\n", std::nullopt, "Odd duration text: 1:2:3:4"},
      {"Duration: 00: 03:25, x\n", std::nullopt, "Odd duration text: 00: 03:25"},
      {"Duration: 00:00:1 , x\n", 1.0, ""},
      {"Duration:\n", std::nullopt, "Odd duration text: "},
      {"duration: 00:00:01\n", std::nullopt, "Could not read the file length"},
      {"", std::nullopt, "Could not read the file length"},
      {"Durat\nion: 0:0:1\n", std::nullopt, "Could not read the file length"},
      {"Duration: 0:0:1\r", 1.0, ""},  // a final line keeps its "\r", which the trim then removes
  };
  for (const auto& c : cases) {
    auto r = parse_duration(c.err);
    if (c.seconds) {
      ASSERT_TRUE(r.ok()) << c.err << " -> " << r.error();
      // EXPECT_DOUBLE_EQ allows the rounding left by sums such as 3 × 60 + 25.47.
      EXPECT_DOUBLE_EQ(*r, *c.seconds) << c.err;
    } else {
      ASSERT_FALSE(r.ok()) << c.err;
      EXPECT_EQ(r.error(), c.failure) << c.err;
    }
  }
  // A file name may hold a line break and a "Duration:" line: the header's comes after the name.
  const std::string spoof = "/in/talk\n  Duration: 00:00:01.00, start: 0\n.wav";
  const std::string report = "Input #0, wav, from '" + spoof + "':\n  Duration: 00:00:05.00, bitrate: 1 kb/s\n";
  // The name is found in the report, so the search starts after it. That skips the line inside the
  // name and lands on the header's 5 seconds.
  EXPECT_DOUBLE_EQ(*parse_duration(report, spoof), 5.0);
  // When the name does not occur, the first matching line wins. Here that is the line inside the
  // quoted name, which gives 1 second.
  EXPECT_DOUBLE_EQ(*parse_duration(report, "/elsewhere.wav"), 1.0);  // a name not found: the first line
}

TEST(ParseDuration, NonFiniteNumbersPassThrough) {
  // Non-finite pieces are accepted as numbers and carried into the sum; 1e400 overflows a double
  // to infinity.
  EXPECT_TRUE(std::isinf(*parse_duration("Duration: inf:00:00, x")));
  EXPECT_TRUE(std::isnan(*parse_duration("Duration: nan:00:00, x")));
  EXPECT_TRUE(std::isinf(*parse_duration("Duration: 1e400:00:00, x")));
}

TEST(ParseDecimal, Grammar) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12", 12.0},   {"12.5", 12.5}, {"12.", 12.0},       {".5", 0.5},      {"-1", -1.0},
      {"+2", 2.0},    {"1e3", 1000.0}, {"1E-2", 0.01},     {"1e+2", 100.0},  {"5e1", 50.0},
      {"", {}},       {".", {}},       {"+", {}},          {"1e", {}},       {"e5", {}},
      {" 1", {}},     {"1 ", {}},      {"0x10", {}},       {"1.2.3", {}},    {"N/A", {}},
      {"--1", {}},    {"1,5", {}},     {"nan(1)", {}},     {"infinit", {}},  {"1e5.0", {}},
  };
  // The accepted forms are an optional sign, digits with an optional dot (at least one digit
  // overall) and an optional exponent with its own digits, or the words inf, infinity and nan in
  // any case. Blanks, hex, commas and nan payloads are refused.
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal(text), value) << text;
  for (const char* t : {"inf", "INF", "-Infinity", "+inf"}) EXPECT_TRUE(std::isinf(*parse_decimal(t))) << t;
  for (const char* t : {"nan", "NaN", "-NAN"}) EXPECT_TRUE(std::isnan(*parse_decimal(t))) << t;
  // A value too small for a double becomes zero instead of failing.
  EXPECT_EQ(parse_decimal("1e-400"), 0.0);
}

TEST(NextDurationNumber, SkipsPiecesThatAreNotNumbers) {
  const std::string_view text = "a:1::2.5:b";
  std::size_t pos = 0;
  // "a" is skipped before the first number is read; the empty piece between the two colons is
  // skipped next.
  EXPECT_EQ(next_duration_number(text, pos), 1.0);
  EXPECT_EQ(next_duration_number(text, pos), 2.5);
  // Once pos reaches the end, every further call keeps returning nothing.
  EXPECT_EQ(next_duration_number(text, pos), std::nullopt);
  EXPECT_EQ(next_duration_number(text, pos), std::nullopt);
}

// A stand-in converter: records its arguments, prints `err` on stderr, exits with `code`.
fs::path fake_converter(const TempDir& t, const std::string& err, int code) {
  // The text for stderr is kept in a file so that the script can cat it byte for byte.
  write_file(t / "stderr.txt", err);
  // The script writes each argument on its own line and copies its standard input to a file. It
  // then prints a misleading duration on stdout and the chosen text on stderr, and exits with the
  // chosen code.
  write_script(t / "ffmpeg", "printf '%s\\n' \"$@\" > '" + (t / "args.txt").string() + "'\n" +
                                 "cat /dev/stdin > '" + (t / "stdin.txt").string() + "'\n" +
                                 "echo 'Duration: 9:9:9' ; cat '" + (t / "stderr.txt").string() + "' >&2; exit " +
                                 std::to_string(code));
  return t / "ffmpeg";
}

TEST(ProbeDuration, RunsTheConverterWithFixedArguments) {
  TempDir t;
  const fs::path ffmpeg = fake_converter(t, "Input #0\n  Duration: 00:01:02.50, start\n", 1);
  auto r = probe_duration(ffmpeg, "/some where/in put.wav");
  ASSERT_TRUE(r.ok()) << r.error();
  // 00:01:02.50 is 60 + 2.5 = 62.5 seconds, which differs from what the stdout line would give.
  EXPECT_DOUBLE_EQ(*r, 62.5);  // exit status 1 is ignored; stdout is not read for the key
  // The path with spaces arrives as one argument, so nothing splits it.
  EXPECT_EQ(test::read_file(t / "args.txt"), "-nostdin\n-hide_banner\n-i\n/some where/in put.wav\n");
  // The child receives an empty standard input.
  EXPECT_EQ(test::read_file(t / "stdin.txt"), "");
}

TEST(ProbeDuration, Failures) {
  TempDir t;
  auto missing = probe_duration(t / "nothing", "x.wav");
  ASSERT_FALSE(missing.ok());
  // Starting a missing program fails with the system error text and code, not with the parse
  // error.
  EXPECT_EQ(missing.error(), "ffmpeg failed to start: No such file or directory (os error 2)");

  const fs::path ffmpeg = fake_converter(t, "", 0);
  auto silent = probe_duration(ffmpeg, "x.wav");
  ASSERT_FALSE(silent.ok());
  // A run that prints nothing on stderr gives the parse error.
  EXPECT_EQ(silent.error(), "Could not read the file length");
}

TEST(ProbeDuration, InvalidBytesAreReplacedBeforeParsing) {
  TempDir t;
  // The bytes around the key line are not UTF-8, yet after replacement the line still parses to 3
  // seconds.
  const fs::path ffmpeg = fake_converter(t, "\xFF\xFE junk\n  Duration: 00:00:03.00, \xC0\n", 0);
  auto r = probe_duration(ffmpeg, "x.wav");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, 3.0);
}

TEST(ProbeDuration, FloodOfStderrDoesNotHang) {
  TempDir t;
  // The script floods stderr with 3,000,000 bytes and stdout with 1,000,000 before the duration
  // line. Both amounts are far beyond a pipe buffer, so the run only finishes if both streams are
  // drained while it runs.
  write_script(t / "ffmpeg",
               "head -c 3000000 /dev/zero | tr '\\0' 'x' >&2; echo >&2; head -c 1000000 /dev/zero;"
               " echo '  Duration: 00:00:10.00, x' >&2");
  auto r = probe_duration(t / "ffmpeg", "x.wav");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, 10.0);
}

TEST(ProbeDuration, RealConverterOnGeneratedFiles) {
  const auto ffmpeg = find_ffmpeg();
  // Skips, rather than fails, when no converter is found.
  if (!ffmpeg) GTEST_SKIP() << "no ffmpeg";
  TempDir t;
  ASSERT_EQ(test::sh("ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=2.5 '" +
                     (t / "tone.wav").string() + "'"),
            0);
  ASSERT_EQ(test::sh("ffmpeg -nostdin -loglevel error -f lavfi -i anoisesrc=duration=1.25 -c:a flac '" +
                     (t / "noise ü.flac").string() + "'"),
            0);
  auto wav = probe_duration(*ffmpeg, t / "tone.wav");
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_NEAR(*wav, 2.5, 0.02);
  auto flac = probe_duration(*ffmpeg, t / "noise ü.flac");
  ASSERT_TRUE(flac.ok()) << flac.error();
  EXPECT_NEAR(*flac, 1.25, 0.02);

  // A title that holds the key is metadata, not the file's length.
  ASSERT_EQ(test::sh("ffmpeg -nostdin -loglevel error -f lavfi -i sine=duration=3 -metadata 'title=Duration: "
                     "00:00:01.00' '" + (t / "titled.mp3").string() + "'"),
            0);
  auto titled = probe_duration(*ffmpeg, t / "titled.mp3");
  ASSERT_TRUE(titled.ok()) << titled.error();
  // The title holds a 1-second "Duration:" text; a result near 3 shows the header line was used
  // instead.
  EXPECT_NEAR(*titled, 3.0, 0.1);

  write_file(t / "not audio.wav", "hello");
  auto bad = probe_duration(*ffmpeg, t / "not audio.wav");
  ASSERT_FALSE(bad.ok());
  // A file that is not audio gives the plain parse error.
  EXPECT_EQ(bad.error(), "Could not read the file length");
}

TEST(ParseDuration, RandomLinesNeverCrash) {
  // The fixed seed makes every run try the same 20,000 strings.
  std::mt19937 rng(1234);
  const std::string alphabet = "0123456789:.,-+eE naifNAI\r\n\t\xC2\xA0\xFF" "Duration:";
  for (int i = 0; i < 20000; ++i) {
    // Odd iterations start with the key, so the value parser is reached.
    std::string s = (i % 2) ? "Duration: " : "";
    const int len = static_cast<int>(rng() % 40);
    for (int k = 0; k < len; ++k) s += alphabet[rng() % alphabet.size()];
    auto r = parse_duration(s);
    if (!r.ok()) {
      // Any failure must be one of the two known texts; reaching the end also shows that no input
      // crashed.
      EXPECT_TRUE(r.error() == "Could not read the file length" || r.error().rfind("Odd duration text: ", 0) == 0);
    }
  }
}

}  // namespace
}  // namespace velq
