/*
 * Checks the WAV reader and writer against files built byte by byte and read back through
 * WavReader. The helpers assemble little-endian RIFF headers, a plain or extensible fmt chunk and
 * a data chunk. read_all opens a file, records its format and reads every frame into one
 * interleaved buffer. The tests cover each sample encoding, refusal of malformed or truncated
 * files, writer round trips with clipping, and clamping of 64-bit float samples.
 */
#include "wav.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/test_support.hpp"

using namespace velq::denoise;
using velq::test::TempDir;
using velq::test::write_file;

namespace {

// Writes the value little-endian, low byte first, so 0x4000 becomes 0x00 then 0x40.
void put16(std::string& s, unsigned v) {
  s.push_back(char(v & 0xff));
  s.push_back(char((v >> 8) & 0xff));
}
void put32(std::string& s, unsigned v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A WAV file assembled by hand: fmt chunk body and sample bytes, with optional extra chunks.
std::string wav_bytes(const std::string& fmt_body, const std::string& data, const std::string& before_fmt = "",
                      const std::string& between = "", unsigned data_size_field = 0xfffffff0) {
  std::string s = "RIFF";
  put32(s, 0);  // many readers ignore it; so do we
  s += "WAVE" + before_fmt + "fmt ";
  put32(s, unsigned(fmt_body.size()));
  s += fmt_body + between + "data";
  // 0xfffffff0 is the default and means the size field is taken from data.size(). Any other value
  // is written as given, so a test can declare a size that disagrees with the bytes that are
  // present.
  put32(s, data_size_field == 0xfffffff0 ? unsigned(data.size()) : data_size_field);
  s += data;
  return s;
}

// Builds a 16-byte fmt body: tag, channels, rate, byte rate and block align. For 48000 Hz mono
// 16-bit, the byte rate is rate x channels x bits / 8 = 96000 and the block align is 2.
std::string fmt_plain(unsigned tag, unsigned channels, unsigned rate, unsigned bits) {
  std::string f;
  put16(f, tag);
  put16(f, channels);
  put32(f, rate);
  put32(f, rate * channels * bits / 8);
  put16(f, channels * bits / 8);
  put16(f, bits);
  return f;
}

std::string fmt_extensible(unsigned subtag, unsigned channels, unsigned rate, unsigned bits) {
  std::string f = fmt_plain(0xFFFE, channels, rate, bits);
  // Extension size 22, then valid bits, a channel mask field and a subformat that begins with the
  // two-byte subtag. The fourteen fixed bytes fill out the rest of the subformat.
  put16(f, 22);
  put16(f, bits);
  put32(f, 0x3);
  put16(f, subtag);
  const unsigned char tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
  f.append(reinterpret_cast<const char*>(tail), 14);
  return f;
}

// Uses EXPECT rather than ASSERT so that it can still return a value. The buffer holds frames x
// channels interleaved samples, while read takes a count of frames.
std::vector<float> read_all(const std::filesystem::path& p, WavFormat* fmt = nullptr) {
  WavReader r;
  std::string e = r.open(p);
  EXPECT_EQ(e, "");
  if (fmt) *fmt = r.format();
  std::vector<float> v(std::size_t(r.frames()) * r.format().channels);
  std::size_t got = r.read(v.data(), std::size_t(r.frames()));
  EXPECT_EQ(got, r.frames());
  return v;
}

}  // namespace

TEST(WavReader, DecodesEachSampleFormat) {
  TempDir dir;
  // Every encoding stores the same two samples, 0.5 then -1. In 24-bit, 0x400000 is half of full
  // scale. 8-bit is unsigned, so 0xc0 gives (192 - 128) / 128 = 0.5 and 0x00 gives -1.
  std::string pcm16, pcm24, pcm32, f32, u8;
  put16(pcm16, 0x4000);  // 0.5
  put16(pcm16, 0x8000);  // -1
  pcm24 += std::string("\x00\x00\x40", 3);
  pcm24 += std::string("\x00\x00\x80", 3);
  put32(pcm32, 0x40000000u);
  put32(pcm32, 0x80000000u);
  float half = 0.5f, minus = -1.0f;
  f32.append(reinterpret_cast<const char*>(&half), 4);
  f32.append(reinterpret_cast<const char*>(&minus), 4);
  u8 = std::string("\xc0\x00", 2);
  // The odd size 5 is followed by one pad byte. The chunk is placed before fmt and between fmt and
  // data, so the reader must skip unknown chunks and honour the padding.
  std::string list = "LIST";
  put32(list, 5);
  list += std::string("INFOx\0", 6);  // odd size, padded
  struct Case {
    const char* name;
    std::string file;
    int bits;
    bool is_float;
  } cases[] = {
      {"pcm16", wav_bytes(fmt_plain(1, 1, 48000, 16), pcm16), 16, false},
      {"pcm24", wav_bytes(fmt_plain(1, 1, 48000, 24), pcm24), 24, false},
      {"pcm32", wav_bytes(fmt_plain(1, 1, 48000, 32), pcm32), 32, false},
      {"float32", wav_bytes(fmt_plain(3, 1, 48000, 32), f32), 32, true},
      {"pcm8", wav_bytes(fmt_plain(1, 1, 48000, 8), u8), 8, false},
      {"extensible24+chunks", wav_bytes(fmt_extensible(1, 1, 48000, 24), pcm24, list, list), 24, false},
      {"extensible float", wav_bytes(fmt_extensible(3, 1, 48000, 32), f32), 32, true},
      {"streamed size", wav_bytes(fmt_plain(1, 1, 48000, 16), pcm16, "", "", 0xffffffffu), 16, false},
  };
  // The streamed size case declares 0xffffffff data bytes, yet it must still yield exactly the two
  // samples present.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "in.wav", c.file);
    WavFormat f;
    auto v = read_all(dir / "in.wav", &f);
    EXPECT_EQ(f.sample_rate, 48000u);
    EXPECT_EQ(f.container_bytes * 8, c.bits);
    EXPECT_EQ(f.is_float, c.is_float);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], -1.0f);
  }
}

TEST(WavReader, RejectsWhatItCannotRead) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string file;
    const char* message_part;
  } cases[] = {
      {"empty", "", "not a WAV"},
      {"text", "hello, this is not audio at all", "not a WAV"},
      {"adpcm", wav_bytes(fmt_plain(2, 1, 48000, 4), "xx"), "unsupported WAV sample format"},
      {"no data", wav_bytes(fmt_plain(1, 1, 48000, 16), "").substr(0, 36), "no data chunk"},
      {"no channels", wav_bytes(fmt_plain(1, 0, 48000, 16), "xx"), "no channels"},
  };
  // The no data case is cut at 36 bytes: 12 for RIFF and WAVE, 8 for the fmt header and 16 for its
  // body, so the data chunk header is gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "bad.wav", c.file);
    WavReader r;
    // open is called a second time only to print the full message when the expected part is
    // missing.
    EXPECT_NE(r.open(dir / "bad.wav").find(c.message_part), std::string::npos) << r.open(dir / "bad.wav");
  }
  WavReader missing;
  EXPECT_NE(missing.open(dir / "missing.wav"), "");
  WavReader folder;
  EXPECT_NE(folder.open(dir.path()), "");
}

TEST(WavWriter, RoundTripsEveryFormatAndChannelCount) {
  TempDir dir;
  const std::vector<float> samples = {0.0f, 0.25f, -0.5f, 0.75f, -1.0f, 0.125f};
  struct Case {
    std::uint16_t bytes;
    bool is_float, ext;
    std::uint16_t channels;
    float tolerance;
  } cases[] = {{2, false, false, 1, 1e-6f}, {3, false, false, 2, 1e-6f}, {4, false, true, 3, 1e-6f},
               {4, true, false, 2, 0.0f},   {1, false, false, 1, 1e-2f}, {2, false, true, 6, 1e-6f}};
  // frames is 6 / channels (6, 3, 2, 3, 6, 1 across the cases), so all six samples are written.
  // Float must match exactly, and 8-bit allows about one step of 1/128.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.is_float ? "f" : "i") + std::to_string(c.channels));
    WavFormat f;
    f.sample_rate = 44100;
    f.channels = c.channels;
    f.container_bytes = c.bytes;
    f.valid_bits = std::uint16_t(c.bytes * 8);
    f.is_float = c.is_float;
    f.extensible = c.ext;
    WavWriter w;
    ASSERT_EQ(w.create(dir / "rt.wav", f), "");
    std::size_t frames = samples.size() / c.channels;
    ASSERT_TRUE(w.write(samples.data(), frames));
    ASSERT_EQ(w.finish(), "");
    WavFormat back;
    auto v = read_all(dir / "rt.wav", &back);
    EXPECT_EQ(back.channels, c.channels);
    EXPECT_EQ(back.sample_rate, 44100u);
    EXPECT_EQ(back.extensible, c.ext);
    ASSERT_EQ(v.size(), frames * c.channels);
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], samples[i], c.tolerance) << i;
  }
}

TEST(WavWriter, ClipsOutOfRangeSamples) {
  TempDir dir;
  WavFormat f{48000, 1, 2, 16, false, false, 0};
  WavWriter w;
  ASSERT_EQ(w.create(dir / "c.wav", f), "");
  // 1.0 clips too, since 16-bit has no code for +32768. Both positive values therefore read back
  // as 32767 / 32768, and -3.0 reads back as -32768 / 32768 = -1.
  const float x[] = {1.5f, -3.0f, 1.0f};
  ASSERT_TRUE(w.write(x, 3));
  ASSERT_EQ(w.finish(), "");
  auto v = read_all(dir / "c.wav");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FLOAT_EQ(v[0], 32767.0f / 32768.0f);
  EXPECT_FLOAT_EQ(v[1], -1.0f);
  EXPECT_FLOAT_EQ(v[2], 32767.0f / 32768.0f);
}

TEST(WavReader, ChecksDeclaredChunkSizesAgainstTheFile) {
  // Each file is a few dozen bytes that declares a chunk of gigabytes: refused at once, without
  // trying to allocate or skip what is not there.
  TempDir dir;
  // Declares a format chunk of 0xfffffff0 bytes, though only a 16-byte body follows.
  std::string huge_fmt = "RIFF";
  put32(huge_fmt, 52);
  huge_fmt += "WAVEfmt ";
  put32(huge_fmt, 0xfffffff0u);
  huge_fmt += fmt_plain(1, 1, 48000, 16) + "data";
  put32(huge_fmt, 4);
  huge_fmt += std::string(4, '\0');
  // A LIST header declaring 0x7ffffff0 bytes with no body.
  std::string big_list = "LIST";
  put32(big_list, 0x7ffffff0u);
  struct Case {
    const char* name;
    std::string file;
    const char* message_part;
  } cases[] = {
      {"4 GiB format chunk", huge_fmt, "format chunk is truncated"},
      {"2 GiB chunk before the format", wav_bytes(fmt_plain(1, 1, 48000, 16), "xx", big_list), "truncated"},
      {"2 GiB chunk before the data", wav_bytes(fmt_plain(1, 1, 48000, 16), "xx", "", big_list), "truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "bad.wav", c.file);
    WavReader r;
    std::string e = r.open(dir / "bad.wav");
    EXPECT_NE(e.find(c.message_part), std::string::npos) << e;
  }
}

TEST(WavReader, ClampsFloatSamplesBeyondTheFloatRange) {
  TempDir dir;
  std::string f64;
  // Each double is written low 32 bits first. 1e300 and infinity must come back finite and at
  // least full scale, NaN must come back as 0, and 0.25 must be unchanged.
  for (double v : {1e300, -1e300, HUGE_VAL, std::nan(""), 0.25}) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put32(f64, unsigned(bits & 0xffffffffu));
    put32(f64, unsigned(bits >> 32));
  }
  write_file(dir / "f64.wav", wav_bytes(fmt_plain(3, 1, 48000, 64), f64));
  auto v = read_all(dir / "f64.wav");
  ASSERT_EQ(v.size(), 5u);
  for (float x : v) EXPECT_TRUE(std::isfinite(x)) << x;
  EXPECT_GE(v[0], 1.0f);
  EXPECT_LE(v[1], -1.0f);
  EXPECT_GE(v[2], 1.0f);
  EXPECT_EQ(v[3], 0.0f);
  EXPECT_EQ(v[4], 0.25f);
}
