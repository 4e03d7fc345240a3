// The analysis with a decoder process: stand-in scripts that write chosen samples, error output and
// exit codes, and the real converter on files made here.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "analyze/analyze_file.hpp"
#include "analyze/commands.hpp"
#include "support/test_support.hpp"
#include "tools/ffmpeg.hpp"

namespace velq {
namespace {

using test::TempDir;

// Writes little-endian f32 samples (plus any extra raw bytes) to a file.
std::filesystem::path write_samples(const TempDir& dir, const std::string& name, const std::vector<float>& s,
                                    const std::string& extra = "") {
  // Uses the same little-endian f32 layout the analysis reads from the decoder's standard output;
  // `extra` appends raw bytes, such as part of a sample.
  std::string bytes(s.size() * 4, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &s[i], 4);
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<char>(bits >> (8 * k));
  }
  bytes += extra;
  const auto path = dir / name;
  test::write_file(path, bytes);
  return path;
}

// A stand-in decoder: runs `body` (a shell script) whatever its arguments.
std::filesystem::path fake_decoder(const TempDir& dir, const std::string& body) {
  // Every call writes the same file in dir, so a test's fake decoders replace one another.
  const auto path = dir / "fake-ffmpeg";
  test::write_script(path, body);
  return path;
}

// Single quotes keep the path one word in the generated shell scripts.
std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// No zombie of ours is left behind: every child has been reaped.
bool has_unreaped_child() {
  int status;
  // waitpid with WNOHANG returns a pid only for a child that has ended but is not yet reaped;
  // running children give 0 and having no children gives −1, so both count as none.
  return waitpid(-1, &status, WNOHANG) > 0;
}

TEST(AnalyzeDecoder, PassesExactlyTheDecoderArguments) {
  TempDir dir;
  const auto samples = write_samples(dir, "s.raw", std::vector<float>(800, 0.5f));
  const auto args_file = dir / "args";
  const auto ffmpeg =
      fake_decoder(dir, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + q(args_file) + "\ncat " + q(samples));
  auto r = analyze_decoded(ffmpeg, "/music/a b'c.mp3", 0.05);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::read_file(args_file),
            "-nostdin\n-hide_banner\n-nostats\n-loglevel\nlevel+info\n-i\n/music/a b'c.mp3\n-f\nf32le\n-ac\n1\n"
            "-ar\n16000\n-flush_packets\n0\n-\n");
  // At 0.05 s, 800 samples give 3 full steps of hop 128 and a last one.
  EXPECT_EQ(r->steps, 4u);
  EXPECT_EQ(r->duration, 0.05);
  EXPECT_EQ(r->spectrogram.size(), 684u);
  EXPECT_EQ(r->peaks, std::vector<float>(4, 0.5f));
}

struct StreamCase {
  double duration;
  std::size_t samples;
  std::string extra;
  std::uint64_t steps;
  double step_seconds;
};

TEST(AnalyzeDecoder, StepTableThroughAProcess) {
  // Each extra is under 4 bytes, a partial sample that must not change the count. 100.05 s gives
  // hop 1,000, so 1,600,800 samples make 1,600 full steps and one of 800.
  const StreamCase cases[] = {
      {60.0, 960000, "", 1600, 0.0375},
      {100.05, 1600800, "\x01\x02\x03", 1601, 0.0625},
      {10.0, 160000, "\x7f", 1248, 0.008},
      {0.05, 800, "", 4, 0.008},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration);
    TempDir dir;
    const auto samples = write_samples(dir, "s.raw", std::vector<float>(c.samples, 0.125f), c.extra);
    const auto ffmpeg = fake_decoder(dir, "cat " + q(samples));
    auto r = analyze_decoded(ffmpeg, "in.wav", c.duration);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->steps, c.steps);
    EXPECT_EQ(r->step_seconds, c.step_seconds);
    EXPECT_EQ(r->peaks.size(), c.steps);
  }
}

TEST(AnalyzeDecoder, NoSamplesButSuccessGivesAnEmptyAnalysis) {
  TempDir dir;
  // Two bytes are half a sample, so the stream holds no sample at all; the result is still success
  // with zero steps, and the given duration is kept.
  const auto ffmpeg = fake_decoder(dir, "printf 'ab'; exit 0");  // two stray bytes, no whole sample
  auto r = analyze_decoded(ffmpeg, "in.wav", 4.0);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(analysis_json(*r),
            R"({"duration":4.0,"steps":0,"bins":128,"step_seconds":0.008,"spectrogram":"","peaks":[]})");
}

TEST(AnalyzeDecoder, FailureTexts) {
  TempDir dir;
  const auto samples = write_samples(dir, "s.raw", std::vector<float>(5000, 0.1f));
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  };
  // The first case shows that surrounding whitespace is trimmed from the error output, including
  // the leading newline and the trailing tab. A death by signal still reports what was written, a
  // silent nonzero exit leaves only the prefix, and the byte 0xFF is replaced by U+FFFD.
  const Case cases[] = {
      {"exit code after samples", "cat " + q(samples) + "\nprintf '\\n  in.wav: Invalid data found\\t\\n\\n' >&2\nexit 1",
       "ffmpeg failed: in.wav: Invalid data found"},
      {"killed by a signal", "printf 'partial' >&2\nkill -9 $$", "ffmpeg failed: partial"},
      {"silent failure", "exit 183", "ffmpeg failed: "},
      {"bytes that are not UTF-8", "printf 'bad \\377 byte\\n' >&2; exit 2", "ffmpeg failed: bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = analyze_decoded(fake_decoder(dir, c.body), "in.wav", 1.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text);
  }
  auto missing = analyze_decoded(dir / "no-such-program", "in.wav", 1.0);
  ASSERT_FALSE(missing);
  // A failure to start reports the system's error text with its errno: 2 for a missing file, 13
  // for one that cannot be run.
  EXPECT_EQ(missing.error(), "ffmpeg failed to start: No such file or directory (os error 2)");
  test::write_file(dir / "not-executable", "#!/bin/sh\n");
  auto denied = analyze_decoded(dir / "not-executable", "in.wav", 1.0);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "ffmpeg failed to start: Permission denied (os error 13)");
  // After all these failures, including the decoder killed by a signal, no ended child is left
  // unreaped.
  EXPECT_FALSE(has_unreaped_child());
  // wait_error_text formats a failed wait with the same "(os error N)" suffix; 10 is the errno for
  // having no child processes.
  EXPECT_EQ(wait_error_text(10), "ffmpeg did not finish: No child processes (os error 10)");
}

TEST(AnalyzeDecoder, FloodedErrorOutputDoesNotBlock) {
  TempDir dir;
  const auto samples = write_samples(dir, "s.raw", std::vector<float>(40000, 0.3f));
  // Far more than a pipe holds, before and after the samples.
  const std::string flood = "head -c 300000 /dev/zero | tr '\\0' e >&2\n";
  auto ok = analyze_decoded(fake_decoder(dir, flood + "cat " + q(samples) + "\n" + flood), "in.wav", 2.5);
  ASSERT_TRUE(ok) << ok.error().substr(0, 200);
  EXPECT_EQ(ok->steps, 310u);  // hop 128, block 512: 309 full steps and a last one of 448 samples

  auto bad = analyze_decoded(fake_decoder(dir, flood + "cat " + q(samples) + "\n" + flood + "exit 1"), "in.wav", 2.5);
  ASSERT_FALSE(bad);
  // On failure the whole error output is kept: the two floods form one line of 600,000 characters.
  EXPECT_EQ(bad.error(), "ffmpeg failed: " + std::string(600000, 'e'));
}

TEST(AnalyzeDecoder, EndlessOutputStopsAtTheStepLimitAndTheDecoderIsReaped) {
  TempDir dir;
  const auto pid_file = dir / "pid";
  // exec keeps the shell's pid, so the recorded pid belongs to cat, which writes zeros for ever.
  const auto ffmpeg = fake_decoder(dir, "echo $$ > " + q(pid_file) + "\nexec cat /dev/zero");
  // A step limit of 1,000 makes the endless stream fail with kTooLargeText instead of growing.
  auto r = analyze_decoded(ffmpeg, "in.wav", 1.0, 1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kTooLargeText);
  const std::string pid = test::read_file(pid_file).substr(0, test::read_file(pid_file).find('\n'));
  ASSERT_FALSE(pid.empty());
  // The decoder ends on its next write into the closed pipe; the launcher reaps what ends.
  EXPECT_TRUE(test::wait_ended(std::stoi(pid), 5));
}

TEST(AnalyzeDecoder, LookupComesFirst) {
  // The lookup finds nothing, so the error is about the decoder even though x.wav does not exist.
  AnalysisTools none{[] { return std::optional<std::filesystem::path>(); }};
  auto r = analyze_file("x.wav", none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ffmpeg was not found");
}

// The length comes from the decoder's own header line: the answers and texts of the probe that
// once ran first, then the decoder's.
TEST(AnalyzeDecoder, LengthFromTheDecodersHeader) {
  TempDir dir;
  const auto input = dir / "in.wav";
  test::write_file(input, "RIFF");
  const auto samples = write_samples(dir, "s.raw", std::vector<float>(960000, 0.25f));
  // Lines carry the level tag that -loglevel level+info asks for. One minute gives 60 s and hop
  // 600, so the 960,000 samples make 1,600 steps.
  const std::string header = "printf '[info] Input #0, wav\n[info]   Duration: 00:01:00.00, bitrate: 1 kb/s\n' >&2\n";
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::uint64_t> steps;  // none: `text` is the failure
    std::string text;
  };
  const Case cases[] = {
      {"header, then samples", header + "cat " + q(samples), 1600, ""},
      {"a title holding the word does not count",
       "printf '[info]     title           : Duration: 00:00:01.00\n' >&2\n" + header + "cat " + q(samples), 1600, ""},
      {"no header", "printf '[error] in.wav: Invalid data found\n' >&2; exit 1", std::nullopt,
       "Could not read the file length"},
      // The decoder would go on for ever: it is ended, not waited for.
      {"odd header", "printf '[info]   Duration: N/A, bitrate: N/A\n' >&2; exec sleep 60", std::nullopt,
       "Odd duration text: N/A"},
      {"only error lines make the failure text",
       header + "printf '[mp3 @ 0x1] [warning] skipped\n[mp3 @ 0x1] [error] bad frame\nplain\n' >&2; exit 1",
       std::nullopt, "ffmpeg failed: [mp3 @ 0x1] bad frame\nplain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ffmpeg = fake_decoder(dir, c.body);
    // Timing each case shows that a decoder which would run for a minute (sleep 60) is ended once
    // its length text is refused, well inside 30 s.
    const auto t0 = std::chrono::steady_clock::now();
    auto r = analyze_file(input.string(), AnalysisTools{[&] { return std::optional<std::filesystem::path>(ffmpeg); }});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    if (c.steps) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->duration, 60.0);
      EXPECT_EQ(r->steps, *c.steps);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.text);
    }
  }
}

TEST(AnalyzeDecoder, SpecialFilesAreRefusedWithoutHanging) {
  TempDir dir;
  const auto ran = dir / "ran";
  // The seventh argument is the input path, after -nostdin, -hide_banner, -nostats, -loglevel,
  // level+info and -i, so the decoder would read the special file itself; "ran" records whether it
  // started at all.
  const auto ffmpeg = fake_decoder(dir, "touch " + q(ran) + "; exec cat \"$7\"");
  for (const auto& [name, path] : test::special_files(dir / "in")) {
    SCOPED_TRACE(name);
    // Each call runs on another thread so that one blocking on a pipe or device fails the
    // ten-second wait instead of hanging the test.
    auto run = std::async(std::launch::async, [&, p = path] {
      return analyze_file(p.string(), AnalysisTools{[&] { return std::optional<std::filesystem::path>(ffmpeg); }});
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "no answer";
    auto r = run.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not read the file length");
  }
  // The refusal comes before any decoder is started.
  EXPECT_FALSE(std::filesystem::exists(ran)) << "the decoder was started";
}

TEST(AnalyzeDecoder, SeveralAnalysesAtOnce) {
  TempDir dir;
  std::vector<std::future<Result<Analysis>>> runs;
  // Every script is written before any thread starts a decoder: a script still open for writing
  // in a forked child cannot be run ("Text file busy").
  for (int i = 0; i < 6; ++i) {
    const auto samples =
        write_samples(dir, "s" + std::to_string(i) + ".raw", std::vector<float>(100000 + 1000 * i, 0.01f * (i + 1)));
    test::write_script(dir / ("dec" + std::to_string(i)), "cat " + q(samples));
  }
  for (int i = 0; i < 6; ++i) {
    // Each thread runs its own script over its own samples, and the answers must not mix.
    runs.push_back(std::async(std::launch::async, [&dir, i] {
      return analyze_decoded(dir / ("dec" + std::to_string(i)), "in.wav", 6.25);
    }));
  }
  for (int i = 0; i < 6; ++i) {
    auto r = runs[i].get();
    ASSERT_TRUE(r) << r.error();
    const std::size_t m = 100000 + 1000 * i;
    // For i = 0, m is 100,000: (100,000 − 512) / 128 = 777, plus 2 gives 779 steps, the last one
    // holding 100,000 − 778 × 128 = 416 samples.
    EXPECT_EQ(r->steps, (m - 512) / 128 + 2);  // full steps, then a last one of 384 to 511 samples
    // The first peak tells the streams apart, since each script writes its own constant level.
    EXPECT_FLOAT_EQ(r->peaks.front(), 0.01f * (i + 1));
  }
}

// Real converter: a 2 s 1 kHz tone made here.
class AnalyzeRealFile : public testing::Test {
 protected:
  void SetUp() override {
    const auto found = find_ffmpeg();
    // Without a converter on the system, the real-file tests are skipped rather than failed.
    if (!found) GTEST_SKIP() << "no ffmpeg";
    ffmpeg_ = found->string();
    wav_ = dir_ / "tone.wav";
    // The tone is made at 16,000 samples per second, the rate the decoder is asked for, so the
    // step counts below follow from its 2 s.
    ASSERT_EQ(test::sh("ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=1000:duration=2 -ar 16000 " +
                       q(wav_)),
              0);
  }
  TempDir dir_;
  std::string ffmpeg_;
  std::filesystem::path wav_;
};

TEST_F(AnalyzeRealFile, ToneGivesItsBandAndPeaks) {
  auto r = analyze_decoded(ffmpeg_, wav_.string(), 2.0);
  ASSERT_TRUE(r) << r.error();
  // 32,000 samples, hop 128, block 512: 247 full steps and a last one of 384 samples.
  EXPECT_EQ(r->steps, 248u);
  EXPECT_EQ(r->step_seconds, 0.008);
  // The first and last steps are left out; every middle step sees the tone at an amplitude near
  // 0.125.
  for (std::size_t j = 1; j + 1 < r->peaks.size(); ++j) EXPECT_NEAR(r->peaks[j], 0.125f, 0.002f) << j;
  // 1 kHz is bin 32: the louder of bins 31/32 is band 15, the loudest of a middle step.
  const std::string& b64 = r->spectrogram;
  ASSERT_EQ(b64.size(), 4 * ((248 * 128 + 2) / 3));
  std::vector<int> all;
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Decodes the base64 four characters at a time into three bytes, counting '=' as zero, to get
  // each band's byte back.
  for (std::size_t i = 0; i + 4 <= b64.size(); i += 4) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 6) | static_cast<std::uint32_t>(b64[i + k] == '=' ? 0 : alphabet.find(b64[i + k]));
    all.push_back(static_cast<int>(v >> 16));
    all.push_back(static_cast<int>((v >> 8) & 255));
    all.push_back(static_cast<int>(v & 255));
  }
  ASSERT_GE(all.size(), 248u * 128);
  const int* bytes = all.data() + 100 * 128;  // a step in the middle
  std::size_t loudest = 0;
  for (std::size_t b = 0; b < 128; ++b)
    if (bytes[b] > bytes[loudest]) loudest = b;
  EXPECT_EQ(loudest, 15u);
  // The tone's band sits near the top of the 0 to 255 scale.
  EXPECT_GE(bytes[15], 250);
  EXPECT_FALSE(has_unreaped_child());
}

TEST_F(AnalyzeRealFile, LengthFromTheHeaderNotFromATitle) {
  const auto titled = dir_ / "titled.mp3";
  ASSERT_EQ(test::sh("ffmpeg -nostdin -loglevel error -f lavfi -i sine=duration=20 -metadata "
                     "'title=Duration: 00:00:01.00' " + q(titled)),
            0);
  // Called without tools, analyze_file looks the converter up itself.
  auto r = analyze_file(titled.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_NEAR(r->duration, 20.0, 0.1);
  EXPECT_NEAR(r->steps, 1600.0, 3.0);  // 1 s would have given a step per 128 samples: 2500
}

TEST_F(AnalyzeRealFile, UnreadableFileFailsWithTheDecodersText) {
  const auto junk = dir_ / "junk.mp3";
  test::write_file(junk, std::string(3000, 'x'));
  auto r = analyze_decoded(ffmpeg_, junk.string(), 1.0);
  ASSERT_FALSE(r);
  // An rfind from position 0 can match only at the start, so this checks the prefix; the next line
  // checks that the decoder added text after it.
  EXPECT_EQ(r.error().rfind("ffmpeg failed: ", 0), 0u) << r.error();
  EXPECT_GT(r.error().size(), std::strlen("ffmpeg failed: "));
}

TEST(AnalyzeCommand, ArgumentErrors) {
  // A missing argument and a wrongly typed one each give a text naming the key `path` and the
  // command.
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "invalid args `path` for command `analyze_audio`: command analyze_audio missing required key path"},
      {R"({"path":5})", "invalid args `path` for command `analyze_audio`: invalid type: integer `5`, expected a string"},
  };
  for (auto [args, text] : cases) {
    auto responder = std::make_shared<test::RecordingResponder>();
    // The task answers through the responder, so the test waits for that answer before reading the
    // error.
    analyze_audio_task(Call{"analyze_audio", test::json_args(args), responder, nullptr});
    ASSERT_TRUE(responder->wait(10));
    ASSERT_TRUE(responder->error);
    EXPECT_EQ(*responder->error, text);
  }
}

TEST_F(AnalyzeRealFile, CommandAnswersTheAnalysisJson) {
  auto responder = std::make_shared<test::RecordingResponder>();
  analyze_audio_task(Call{"analyze_audio", test::json_args(nlohmann::json{{"path", wav_.string()}}.dump()), responder,
                          nullptr});
  ASSERT_TRUE(responder->wait(30));
  ASSERT_TRUE(responder->json) << responder->error.value_or("");
  const auto j = nlohmann::json::parse(*responder->json);
  // nlohmann sorts object keys, so the order is checked on the text itself.
  const std::string& text = *responder->json;
  // Each key must be found at or after the previous one, which proves their order in the text.
  std::size_t at = 0;
  for (const char* key : {"\"duration\":", "\"steps\":", "\"bins\":", "\"step_seconds\":", "\"spectrogram\":", "\"peaks\":"}) {
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_EQ(j["duration"], 2.0);
  EXPECT_EQ(j["steps"], 248);
  EXPECT_EQ(j["bins"], 128);
  EXPECT_EQ(j["peaks"].size(), 248u);

  auto missing = std::make_shared<test::RecordingResponder>();
  // A path that does not exist gets a non-empty error instead of an analysis.
  analyze_audio_task(Call{"analyze_audio", test::json_args(R"({"path":"/no/such/file.wav"})"), missing, nullptr});
  ASSERT_TRUE(missing->wait(30));
  ASSERT_TRUE(missing->error);
  EXPECT_FALSE(missing->error->empty());
}

}  // namespace
}  // namespace velq
