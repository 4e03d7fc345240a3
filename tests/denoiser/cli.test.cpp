/*
 * Tests the deep-filter command line: argument parsing into CliOptions or an error text,
 * denoise_file on WAV files written and read through WavWriter and WavReader, and the built
 * program run as a child process. The helpers build a PCM format, write interleaved samples, and
 * load a file both as raw bytes for exact comparison and as float samples. Each file test works in
 * its own TempDir, and the output keeps the input's file name inside the output folder. Quality is
 * judged with snr_db, best_lag and energy.
 */
#include "cli.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "denoiser/signals.hpp"
#include "support/test_support.hpp"
#include "wav.hpp"

using namespace velq::denoise;
using namespace velq::test;
namespace fs = std::filesystem;

namespace {

// valid_bits follows the container size, so 2 bytes gives 16 bits and 3 gives 24; is_float is left
// at its default and float tests set it themselves.
WavFormat pcm(std::uint16_t channels, std::uint16_t bytes = 2, std::uint32_t rate = kRate) {
  WavFormat f;
  f.sample_rate = rate;
  f.channels = channels;
  f.container_bytes = bytes;
  f.valid_bits = std::uint16_t(bytes * 8);
  return f;
}

// The frame count is the sample count divided by channels, so 2000 interleaved stereo samples make
// 1000 frames. An ASSERT here only leaves this helper, not the calling test.
void write_wav(const fs::path& p, const WavFormat& f, const std::vector<float>& interleaved) {
  WavWriter w;
  ASSERT_EQ(w.create(p, f), "");
  ASSERT_TRUE(w.write(interleaved.data(), interleaved.size() / f.channels));
  ASSERT_EQ(w.finish(), "");
}

struct Loaded {
  WavFormat format;
  std::vector<float> samples;
  std::string raw;
};

// The raw buffer is sized as frames times block_align, then shrunk to the bytes read_raw actually
// returned. A second reader is opened so the float samples are read from the start of the data.
Loaded load(const fs::path& p) {
  Loaded l;
  WavReader r;
  EXPECT_EQ(r.open(p), "");
  l.format = r.format();
  l.raw.resize(std::size_t(r.frames()) * r.format().block_align());
  l.raw.resize(r.read_raw(reinterpret_cast<unsigned char*>(l.raw.data()), l.raw.size()));
  WavReader again;
  again.open(p);
  l.samples.resize(std::size_t(again.frames()) * again.format().channels);
  again.read(l.samples.data(), std::size_t(again.frames()));
  return l;
}

// Takes every count-th sample starting at ch, so ch 1 of 2 picks indices 1, 3, 5 and so on.
std::vector<float> channel(const std::vector<float>& inter, std::size_t ch, std::size_t count) {
  std::vector<float> v;
  for (std::size_t i = ch; i < inter.size(); i += count) v.push_back(inter[i]);
  return v;
}

// delay stands for -D and defaults to on, which is how the job runner calls the program.
CliOptions options(const fs::path& in, const fs::path& out_dir, float atten, bool delay = true) {
  CliOptions o;
  o.input = in;
  o.out_dir = out_dir;
  o.atten_db = atten;
  o.compensate_delay = delay;
  return o;
}

}  // namespace

TEST(DeepFilterArgs, ParsesTheJobRunnersCommandLineAndVariants) {
  // Options may come in any order around the input; -D turns delay compensation on and -a gives
  // the attenuation in dB.
  auto ok = parse_args({"-D", "-a", "55", "-o", "/tmp/out", "/tmp/in.wav"});
  ASSERT_TRUE(std::holds_alternative<CliOptions>(ok));
  const auto& o = std::get<CliOptions>(ok);
  EXPECT_TRUE(o.compensate_delay);
  EXPECT_FLOAT_EQ(o.atten_db, 55.0f);
  EXPECT_EQ(o.out_dir, "/tmp/out");
  EXPECT_EQ(o.input, "/tmp/in.wav");

  // Without -D or -a, delay compensation is off and the attenuation is 100.
  auto defaults = parse_args({"in.wav", "-o", "out"});
  ASSERT_TRUE(std::holds_alternative<CliOptions>(defaults));
  EXPECT_FALSE(std::get<CliOptions>(defaults).compensate_delay);
  EXPECT_FLOAT_EQ(std::get<CliOptions>(defaults).atten_db, 100.0f);

  // A double dash ends the options, so a following name that starts with a dash is taken as the
  // input.
  auto dashed = parse_args({"-o", "out", "--", "-weird name.wav"});
  ASSERT_TRUE(std::holds_alternative<CliOptions>(dashed));
  EXPECT_EQ(std::get<CliOptions>(dashed).input, "-weird name.wav");
}

// Each bad command line must yield an error text that contains the fragment; a negative or NaN
// attenuation, an empty -o and an input ending in a slash are all refused.
TEST(DeepFilterArgs, RefusesUnusableArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  } cases[] = {
      {{}, "missing -o"},
      {{"in.wav"}, "missing -o"},
      {{"-o", "out"}, "missing the input"},
      {{"-o"}, "-o needs a value"},
      {{"-o", "out", "in.wav", "-a"}, "-a needs a value"},
      {{"-a", "loud", "-o", "out", "in.wav"}, "invalid attenuation"},
      {{"-a", "-3", "-o", "out", "in.wav"}, "invalid attenuation"},
      {{"-a", "nan", "-o", "out", "in.wav"}, "invalid attenuation"},
      {{"-x", "-o", "out", "in.wav"}, "unknown option '-x'"},
      {{"-o", "out", "a.wav", "b.wav"}, "more than one input"},
      {{"-o", "", "in.wav"}, "empty"},
      {{"-o", "out", "dir/"}, "does not name a file"},
  };
  for (const auto& c : cases) {
    auto r = parse_args(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.message_part;
    EXPECT_NE(std::get<std::string>(r).find(c.message_part), std::string::npos) << std::get<std::string>(r);
  }
}

// At 0 dB the output bytes must equal the input bytes for 16- and 24-bit files, with and without
// delay compensation; each run writes over the previous output.
TEST(DeepFilterFile, ZeroAttenuationCopiesSamplesExactly) {
  TempDir dir;
  for (std::uint16_t bytes : {2, 3}) {
    SCOPED_TRACE(bytes);
    auto x = add(harmonic_bursts(1.5, 0.2), white_noise(std::size_t(1.5 * kRate), 0.05f));
    write_wav(dir / "talk.wav", pcm(1, bytes), x);
    for (bool delay : {true, false}) {
      ASSERT_EQ(denoise_file(options(dir / "talk.wav", dir / "out", 0.0f, delay)), "");
      auto in = load(dir / "talk.wav"), out = load(dir / "out" / "talk.wav");
      EXPECT_EQ(out.format.container_bytes, bytes);
      EXPECT_TRUE(in.raw == out.raw);
    }
  }
}

// Left carries the noisy bursts and right the clean ones; right staying above 15 dB SNR shows each
// channel is denoised on its own.
TEST(DeepFilterFile, StereoKeepsItsChannelsApart) {
  TempDir dir;
  std::size_t n = 3 * kRate;
  auto clean = harmonic_bursts(3.0, 0.5);
  auto noisy = add(clean, white_noise(n, 0.05f));
  std::vector<float> inter(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    inter[2 * i] = noisy[i];    // left: noisy bursts
    inter[2 * i + 1] = clean[i];  // right: the clean bursts alone
  }
  write_wav(dir / "st.wav", pcm(2), inter);
  ASSERT_EQ(denoise_file(options(dir / "st.wav", dir / "o", 100.0f)), "");
  auto out = load(dir / "o" / "st.wav");
  ASSERT_EQ(out.format.channels, 2);
  ASSERT_EQ(out.samples.size(), inter.size());
  auto left = channel(out.samples, 0, 2), right = channel(out.samples, 1, 2);
  EXPECT_GT(snr_db(clean, left), snr_db(clean, noisy) + 5.0);
  // The clean right channel is not touched by the left one's noise.
  EXPECT_GT(snr_db(clean, right), 15.0);
}

TEST(DeepFilterFile, ReadsFloatInputAndWritesTheSameFormat) {
  TempDir dir;
  WavFormat f = pcm(1, 4);
  f.is_float = true;
  auto x = add(harmonic_bursts(2.0, 0.5), white_noise(2 * kRate, 0.02f));
  write_wav(dir / "f.wav", f, x);
  ASSERT_EQ(denoise_file(options(dir / "f.wav", dir / "o", 30.0f)), "");
  auto out = load(dir / "o" / "f.wav");
  EXPECT_TRUE(out.format.is_float);
  EXPECT_EQ(out.samples.size(), x.size());
}

// Lengths of 0, 7 and 1000 stereo frames must come back unchanged, so 7 frames give 14 samples.
TEST(DeepFilterFile, EmptyAndTinyInputsKeepTheirLength) {
  TempDir dir;
  for (std::size_t frames : {0u, 7u, 1000u}) {
    SCOPED_TRACE(frames);
    write_wav(dir / "tiny.wav", pcm(2), white_noise(2 * frames, 0.1f));
    for (bool delay : {true, false}) {
      ASSERT_EQ(denoise_file(options(dir / "tiny.wav", dir / "o", 100.0f, delay)), "");
      auto out = load(dir / "o" / "tiny.wav");
      EXPECT_EQ(out.samples.size(), 2 * frames);
    }
  }
}

// Unreadable input, a missing input, an output folder that is the input's own, and an output path
// that is a file must each fail with a text.
TEST(DeepFilterFile, FailuresLeaveNoOutputAndNeverTouchTheInput) {
  TempDir dir;
  write_file(dir / "junk.wav", "not audio");
  auto junk = denoise_file(options(dir / "junk.wav", dir / "o", 100.0f));
  EXPECT_NE(junk.find("cannot read"), std::string::npos) << junk;
  EXPECT_FALSE(fs::exists(dir / "o" / "junk.wav"));

  auto missing = denoise_file(options(dir / "none.wav", dir / "o", 100.0f));
  EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;

  // Writing into the input's own folder would replace the input: refused, input intact.
  write_wav(dir / "same.wav", pcm(1), white_noise(kRate, 0.1f));
  std::string before = read_file(dir / "same.wav");
  auto same = denoise_file(options(dir / "same.wav", dir.path(), 100.0f));
  EXPECT_NE(same.find("overwrite the input"), std::string::npos) << same;
  EXPECT_EQ(read_file(dir / "same.wav"), before);

  write_file(dir / "file-not-folder", "x");
  auto not_dir = denoise_file(options(dir / "same.wav", dir / "file-not-folder", 100.0f));
  EXPECT_NE(not_dir.find("not a folder"), std::string::npos) << not_dir;
}

TEST(DeepFilterFile, FloatSamplesBeyondTheFloatRangeDoNotSilenceTheRest) {
  TempDir dir;
  WavFormat f = pcm(1, 8);
  f.is_float = true;
  auto clean = harmonic_bursts(3.0, 0.5);
  write_wav(dir / "f64.wav", f, add(clean, white_noise(clean.size(), 0.01f)));
  // Two samples a second in become +-1e300, which a float cannot hold.
  std::string bytes = read_file(dir / "f64.wav");
  // The offset skips the data tag and its 4-byte size, then one second of 8-byte mono samples, so
  // it lands on the first sample of second one.
  std::size_t data = bytes.find("data") + 8 + 8 * std::size_t(kRate);
  for (double v : {1e300, -1e300}) {
    std::memcpy(bytes.data() + data, &v, 8);
    data += 8;
  }
  write_file(dir / "f64.wav", bytes);
  ASSERT_EQ(denoise_file(options(dir / "f64.wav", dir / "o", 100.0f)), "");
  auto out = load(dir / "o" / "f64.wav");
  ASSERT_EQ(out.samples.size(), clean.size());
  for (float x : out.samples) ASSERT_TRUE(std::isfinite(x));
  // Apart from staying finite, the output must keep over a quarter of the clean signal's energy by
  // this measure, so the two huge samples do not mute the rest.
  EXPECT_GT(energy(out.samples, 2 * kRate), 0.25 * energy(clean, 2 * kRate));
}

// The run waits up to 500 times 10 ms for a non-empty file to appear in the output folder while
// talk.wav is still absent, so output is written under another name until the run completes.
TEST(DeepFilterProgram, AKilledRunLeavesNoWav) {
  // The input is a pipe that is fed half a file and then held open, so the program is caught
  // midway through writing, whatever the machine's speed.
  const std::string prog = VELQ_BIN_DIR "/deep-filter";
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    write_wav(dir / "src.wav", pcm(1), white_noise(10 * std::size_t(kRate), 0.1f));
    const std::string bytes = read_file(dir / "src.wav");
    const fs::path fifo = dir / "talk.wav", out = dir / "out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args = {prog, "-D", "-a", "100", "-o", out.string(), fifo.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Opening a FIFO for writing blocks until the child opens it for reading.
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::size_t half = bytes.size() / 2;
    ASSERT_EQ(write(fd, bytes.data(), half), ssize_t(half));
    auto partial_written = [&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(out, ec))
        if (e.is_regular_file() && e.file_size() > 0) return true;
      return false;
    };
    for (int i = 0; i < 500 && !partial_written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(partial_written());
    EXPECT_FALSE(fs::exists(out / "talk.wav"));
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The write end stays open until the child has died, so the child never sees end of input
    // before the signal.
    close(fd);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(fs::exists(out / "talk.wav"));
    // Told to stop rather than killed, it also removes what it was writing.
    if (sig == SIGTERM) {
      EXPECT_TRUE(fs::is_empty(out));
    }
  }
}

// Runs through the shell with stdin from /dev/null and stderr kept for the failure message; a
// 16-bit, same-rate output of the same length must gain 5 dB SNR and show zero lag within a
// 1500-sample search.
TEST(DeepFilterProgram, RunsAsTheJobRunnerCallsIt) {
  TempDir dir;
  auto clean = harmonic_bursts(3.0);
  auto noisy = add(clean, white_noise(clean.size(), 0.05f));
  write_wav(dir / "in.wav", pcm(1), noisy);
  const std::string prog = VELQ_BIN_DIR "/deep-filter";
  ASSERT_EQ(sh("'" + prog + "' -D -a 100 -o '" + (dir / "out").string() + "' '" + (dir / "in.wav").string() +
               "' < /dev/null 2> '" + (dir / "err.txt").string() + "'"),
            0)
      << read_file(dir / "err.txt");
  auto out = load(dir / "out" / "in.wav");
  EXPECT_EQ(out.format.sample_rate, std::uint32_t(kRate));
  EXPECT_EQ(out.format.container_bytes, 2);
  ASSERT_EQ(out.samples.size(), noisy.size());
  EXPECT_GT(snr_db(clean, out.samples), snr_db(clean, noisy) + 5.0);
  EXPECT_EQ(best_lag(std::vector<float>(noisy.begin() + kRate, noisy.begin() + 2 * kRate),
                     std::vector<float>(out.samples.begin() + kRate, out.samples.begin() + 2 * kRate), 1500),
            0);
}

// A missing -o and a truncated RIFF header must each exit non-zero with a message prefixed by the
// program name, and the unreadable input leaves no output file.
TEST(DeepFilterProgram, ReportsBadArgumentsAndUnreadableInput) {
  TempDir dir;
  const std::string prog = VELQ_BIN_DIR "/deep-filter";
  const std::string err = (dir / "err.txt").string();
  int bad = sh("'" + prog + "' -a 10 '" + (dir / "in.wav").string() + "' 2> '" + err + "'");
  EXPECT_NE(bad, 0);
  EXPECT_NE(read_file(err).find("deep-filter: missing -o"), std::string::npos) << read_file(err);

  write_file(dir / "in.wav", "RIFF....WAVEjunk");
  int unreadable = sh("'" + prog + "' -D -a 100 -o '" + (dir / "out").string() + "' '" + (dir / "in.wav").string() +
                      "' 2> '" + err + "'");
  EXPECT_NE(unreadable, 0);
  EXPECT_NE(read_file(err).find("deep-filter: cannot read"), std::string::npos) << read_file(err);
  EXPECT_FALSE(fs::exists(dir / "out" / "in.wav"));
}
