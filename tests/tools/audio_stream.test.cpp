#include "tools/audio_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velq {
namespace {

TEST(SampleRate, FromTheFirstAudioStreamLine) {
  struct Case {
    std::string report;
    std::optional<unsigned> rate;
  };
  const std::vector<Case> cases{
      {"  Duration: 00:00:05.00, start: 0.000000, bitrate: 27 kb/s\n"
       "  Stream #0:0: Audio: vorbis, 44100 Hz, stereo, fltp, 112 kb/s\n",
       44100},
      {"  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 22050 Hz, mono, s16, 352 kb/s\r\n", 22050},
      // Cover art first, then the sound; a second audio stream does not count.
      {"  Stream #0:0: Video: mjpeg, yuvj420p, 600x600, 90k tbr (attached pic)\n"
       "  Stream #0:1(eng): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 128 kb/s (default)\n"
       "  Stream #0:2: Audio: mp3, 8000 Hz, mono\n",
       48000},
      // A metadata value that looks like a stream line is not one.
      {"    title           : Stream #0:0: Audio: fake, 8000 Hz\n  Stream #0:0: Audio: flac, 96000 Hz, stereo\n",
       96000},
      {"  Duration: 00:00:05.00\n", std::nullopt},
      {"  Stream #0:0: Audio: weird, stereo, fltp\n  Stream #0:1: Audio: mp3, 8000 Hz\n", std::nullopt},
      {"  Stream #0:0: Audio: x, 0 Hz, mono\n", std::nullopt},
      {"  Stream #0:0: Audio: x, -1 Hz, mono\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sample_rate(c.report), c.rate) << c.report;
}

}  // namespace
}  // namespace velq
