#include "enhancer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include <fftw3.h>

#include "denoiser/signals.hpp"

using namespace velq::denoise;
using namespace velq::test;

namespace {

std::vector<float> slice(const std::vector<float>& x, double from_s, double to_s) {
  return {x.begin() + std::ptrdiff_t(from_s * kRate), x.begin() + std::ptrdiff_t(to_s * kRate)};
}

double level_db(const std::vector<float>& x, double from_s, double to_s) {
  auto s = slice(x, from_s, to_s);
  return 10 * std::log10(energy(s) / double(s.size()) + 1e-30);
}

}  // namespace

TEST(Enhancer, LeavesCleanVoicesAlone) {
  // Without noise there is nothing to remove: the output stays within 25 dB SNR of the input,
  // and a fundamental or harmonic below 500 Hz that lasts (a steady voice) is not taken for hum.
  struct Case {
    const char* name;
    std::vector<float> voice;
    double f0;  // 0: pitch varies
  } cases[] = {
      {"low steady voice", steady_voice(4.0, 100.0), 100.0},
      {"high steady voice", steady_voice(4.0, 230.0), 230.0},
      {"varied bursts", harmonic_bursts(4.0, 0.0), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = enhance(c.voice, kRate, 100.0f, true);
    EXPECT_GT(snr_db(c.voice, out), 25.0);
    for (int h = 1; c.f0 > 0 && h * c.f0 < 500.0; ++h) {
      std::size_t from = kRate / 2, to = c.voice.size();
      EXPECT_GT(tone_db(out, h * c.f0, from, to), tone_db(c.voice, h * c.f0, from, to) - 1.0) << h * c.f0 << " Hz";
    }
  }
}

TEST(Enhancer, AVoiceFromTheFirstSampleDoesNotSeedTheNoise) {
  // No lead-in and no pause: the opening second holds speech only, and its quietest moments are
  // weak syllables. Taken for noise, they would be suppressed in every syllable from the start.
  auto voice = unbroken_voice(1.2);
  auto out = enhance(voice, kRate, 100.0f, true);
  EXPECT_GT(snr_db(voice, out), 35.0);
}

TEST(Enhancer, AVoiceWhoseLevelSwingsLittleFromTheFirstSampleKeepsItsLevel) {
  // A voice that starts at once and swings only about 20 dB between its loudest and weakest
  // syllables spans no more than a crowd of talkers does; its one pitch (harmonics with gaps
  // between them) must tell it apart, or its weak syllables seed the noise estimate and the
  // voice is cut, worst in the low bins it holds all the while (its harmonics below 500 Hz).
  for (double f0 : {150.0, 210.0}) {
    for (double weakest : {0.1, 0.06}) {
      SCOPED_TRACE(testing::Message() << f0 << " Hz, weakest syllable at " << weakest);
      const std::size_t n = std::size_t(3.0 * kRate);
      std::vector<float> voice(n);
      for (std::size_t i = 0; i < n; ++i) {
        double t = double(i) / kRate;
        double env = weakest + (1.0 - weakest) * std::pow(std::sin(std::numbers::pi * t / 0.32), 2);
        double s = 0;
        for (int h = 1; h * f0 < 4000.0; ++h) s += std::sin(2 * std::numbers::pi * h * f0 * t + h) / h;
        voice[i] = float(0.1 * env * s);
      }
      auto out = enhance(voice, kRate, 100.0f, true);
      EXPECT_GT(snr_db(voice, out), 30.0);
      for (int h = 1; h * f0 < 500.0; ++h)
        EXPECT_GT(tone_db(out, h * f0, 0, n), tone_db(voice, h * f0, 0, n) - 1.0) << h * f0 << " Hz";
    }
  }
}

TEST(Enhancer, AVoiceThatTalksOnIsNotTakenForNoise) {
  // Seconds of speech with no pause hold the same low bins all the while (a low voice's
  // harmonics). The noise estimate may creep up under speech only slowly, or those bins lose
  // level the longer the voice talks.
  auto voice = unbroken_voice(3.0);
  auto out = enhance(voice, kRate, 100.0f, true);
  EXPECT_GT(snr_db(voice, out), 30.0);
}

TEST(Enhancer, RaisesSnrOfBurstsInWhiteNoiseAndHum) {
  auto clean = harmonic_bursts(6.0);
  std::size_t n = clean.size();
  for (auto [label, noise] : {std::pair{"white", white_noise(n, 0.05f)},
                              std::pair{"hum", hum(n, 0.08f)},
                              std::pair{"white+hum", add(white_noise(n, 0.03f, 5), hum(n, 0.05f))}}) {
    SCOPED_TRACE(label);
    auto noisy = add(clean, noise);
    auto out = enhance(noisy, kRate, 100.0f, true);
    ASSERT_EQ(out.size(), noisy.size());
    double before = snr_db(clean, noisy), after = snr_db(clean, out);
    EXPECT_GT(after - before, 6.0) << before << " dB -> " << after << " dB";
  }
}

TEST(Enhancer, ShortConsonantsInNoiseKeepTheirLevel) {
  // Unvoiced consonants stand-in: 60 ms of high-passed noise that starts and stops at once, every
  // half second, 11 dB above white noise within its span. The frame before each is noise alone,
  // so an SNR estimate that lags a frame behind, or a median over time, cuts it.
  const std::size_t n = 6 * kRate;
  auto source = white_noise(n, 1.0f, 9);
  std::vector<float> clean(n, 0.0f);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t a = kRate; a + kRate / 10 < n; a += kRate / 2) {
    spans.emplace_back(a, a + 6 * kRate / 100);
    for (std::size_t i = a; i < spans.back().second; ++i) clean[i] = 0.05f * (source[i] - source[i - 1]);
  }
  auto out = enhance(add(clean, white_noise(n, 0.02f, 3)), kRate, 100.0f, true);
  double kept = 0, given = 0, error = 0;
  for (auto [a, b] : spans) {
    for (std::size_t i = a; i < b; ++i) {
      kept += double(out[i]) * out[i];
      given += double(clean[i]) * clean[i];
      error += double(out[i] - clean[i]) * (out[i] - clean[i]);
    }
  }
  EXPECT_GT(10 * std::log10(kept / given), -1.2);
  EXPECT_GT(10 * std::log10(given / error), 9.5);
}

TEST(Enhancer, TracksNoiseThatRisesAndFalls) {
  // Quiet noise, then 15 dB louder from 3 s, then quiet again from 9 s; bursts throughout.
  auto clean = harmonic_bursts(14.0, 1.0, 0.15f);
  std::size_t n = clean.size();
  auto noise = white_noise(n, 0.01f);
  for (std::size_t i = 3 * kRate; i < 9 * std::size_t(kRate); ++i) noise[i] *= 5.6f;
  // Gaps between bursts where the noise stands alone: 0.25..0.45 s into each 0.45 s cycle.
  auto gap_level = [&](const std::vector<float>& x, double t0) {
    double e = 0;
    std::size_t count = 0;
    for (double t = t0; t < t0 + 1.3; t += 0.45) {
      auto s = slice(x, t + 0.27, t + 0.43);
      e += energy(s);
      count += s.size();
    }
    return 10 * std::log10(e / double(count));
  };
  auto out = enhance(add(clean, noise), kRate, 100.0f, true);
  // Settled after the rise, the loud noise is suppressed as well as the quiet one was.
  double loud_in = gap_level(noise, 1.0 + 0.45 * 13), loud_out = gap_level(out, 1.0 + 0.45 * 13);
  EXPECT_GT(loud_in - loud_out, 12.0);
  // After the fall the estimate comes down again: speech keeps its level (no over-suppression).
  auto tail_clean = slice(clean, 11.0, 14.0), tail_out = slice(out, 11.0, 14.0);
  EXPECT_GT(snr_db(tail_clean, tail_out), 10.0);
}

TEST(Enhancer, AttenuationLimitBoundsTheSuppression) {
  auto noise = white_noise(4 * kRate, 0.05f);
  for (float atten : {6.0f, 20.0f}) {
    SCOPED_TRACE(atten);
    auto out = enhance(noise, kRate, atten, true);
    double drop = level_db(noise, 1, 4) - level_db(out, 1, 4);
    EXPECT_LE(drop, atten + 0.5);
    EXPECT_GE(drop, atten - 3.0);
  }
  // Without a limit, noise alone goes down further than any of the limits above.
  auto out = enhance(noise, kRate, 100.0f, true);
  EXPECT_GT(level_db(noise, 1, 4) - level_db(out, 1, 4), 21.0);
}

TEST(Enhancer, NoiseAloneIsTurnedDownEvenlyWithoutMusicalNoise) {
  // Musical noise is isolated time-frequency cells that the gain lets through. On noise alone the
  // output/input level per cell must sit close to one value, for broadband and tonal noise.
  const int N = 1024;
  std::vector<float> w(N);
  for (int i = 0; i < N; ++i) w[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / N));
  float* t = fftwf_alloc_real(N);
  fftwf_complex* X = fftwf_alloc_complex(N / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(N, t, X, FFTW_ESTIMATE);
  auto magnitudes = [&](const std::vector<float>& x, std::size_t at) {
    for (int i = 0; i < N; ++i) t[i] = x[at + std::size_t(i)] * w[std::size_t(i)];
    fftwf_execute(plan);
    std::vector<double> m(N / 2 + 1);
    for (int k = 0; k <= N / 2; ++k) m[std::size_t(k)] = std::hypot(X[k][0], X[k][1]);
    return m;
  };
  std::size_t n = 6 * kRate;
  for (auto [label, noise] : {std::pair{"white", white_noise(n, 0.05f)},
                              std::pair{"hum+white", add(white_noise(n, 0.01f), hum(n, 0.08f))}}) {
    SCOPED_TRACE(label);
    auto out = enhance(noise, kRate, 100.0f, true);
    std::vector<double> cells;
    for (std::size_t at = 2 * kRate; at + N < n; at += N / 2) {
      auto a = magnitudes(noise, at), b = magnitudes(out, at);
      for (int k = 10; k < N / 2 - 10; ++k)
        cells.push_back(20 * std::log10((b[std::size_t(k)] + 1e-9) / (a[std::size_t(k)] + 1e-9)));
    }
    std::sort(cells.begin(), cells.end());
    double median = cells[cells.size() / 2], top = cells[cells.size() * 999 / 1000];
    EXPECT_LT(median, -20.0);
    EXPECT_LT(top - median, 12.0) << "median " << median << " dB, 99.9th percentile " << top << " dB";
  }
  fftwf_destroy_plan(plan);
  fftwf_free(t);
  fftwf_free(X);
}

TEST(Enhancer, ZeroAttenuationReconstructsTheInputAtEitherOverlap) {
  auto x = add(harmonic_bursts(2.0, 0.2), white_noise(2 * kRate, 0.05f));
  for (int overlap : {2, 4}) {
    SCOPED_TRACE(overlap);
    EnhancerTuning tuning;
    tuning.overlap = overlap;
    auto out = enhance(x, kRate, 0.0f, true, tuning);
    ASSERT_EQ(out.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(out[i], x[i], 1e-5f) << i;
  }
}

TEST(Enhancer, DelayCompensationAlignsAndWithoutItTheOutputLags) {
  auto clean = harmonic_bursts(3.0, 0.5);
  auto noisy = add(clean, white_noise(clean.size(), 0.02f));
  auto aligned = enhance(noisy, kRate, 100.0f, true);
  ASSERT_EQ(aligned.size(), noisy.size());
  EXPECT_EQ(best_lag(slice(noisy, 1, 2), slice(aligned, 1, 2), 1500), 0);

  Enhancer probe(kRate, 100.0f);
  auto lagging = enhance(noisy, kRate, 100.0f, false);
  ASSERT_EQ(lagging.size(), noisy.size());
  EXPECT_EQ(best_lag(slice(noisy, 1, 2), slice(lagging, 1, 2), 5000), long(probe.latency()));
}

TEST(Enhancer, ChunkSizesDoNotChangeTheResult) {
  auto x = add(harmonic_bursts(2.0, 0.3), white_noise(2 * kRate, 0.03f));
  Enhancer whole(kRate, 100.0f), pieces(kRate, 100.0f);
  std::vector<float> a, b;
  whole.process(x.data(), x.size(), a);
  std::mt19937 rng(3);
  for (std::size_t i = 0; i < x.size();) {
    std::size_t take = std::min<std::size_t>(x.size() - i, rng() % 2000 + 1);
    pieces.process(x.data() + i, take, b);
    i += take;
  }
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST(Enhancer, OtherRatesAndSilenceStayFinite) {
  for (int rate : {8000, 16000, 44100, 96000}) {
    SCOPED_TRACE(rate);
    std::vector<float> x(std::size_t(rate), 0.0f);  // digital silence, then a click
    x[std::size_t(rate / 2)] = 1.0f;
    auto out = enhance(x, rate, 100.0f, true);
    ASSERT_EQ(out.size(), x.size());
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(Enhancer, NoiseBeforeAnEarlyFirstWordSeedsTheEstimate) {
  // The first word comes 0.4 s in and stands well above the noise, so the opening second spans as
  // much as a voice that starts at once. The noise before the word is still the seed: it is
  // suppressed from the start, not seconds later when the tracker has caught up.
  auto clean = harmonic_bursts(4.0, 0.4);
  std::size_t n = clean.size();
  for (auto [label, noise] : {std::pair{"hum", hum(n, 0.01f)}, std::pair{"white", white_noise(n, 0.004f)}}) {
    SCOPED_TRACE(label);
    auto noisy = add(clean, noise);
    auto out = enhance(noisy, kRate, 100.0f, true);
    EXPECT_GT(level_db(noisy, 0.05, 0.35) - level_db(out, 0.05, 0.35), 15.0);
    auto head = [](const std::vector<float>& x) { return slice(x, 0.0, 2.5); };
    double before = snr_db(head(clean), head(noisy)), after = snr_db(head(clean), head(out));
    EXPECT_GT(after - before, 5.0) << before << " dB -> " << after << " dB";
  }
}

// Three talkers at close levels over a quiet room (white noise at `room_rms`): harmonic complexes
// at their own pitches in syllables of different lengths, so that their sum rises and falls but
// never stops. They talk from `from_s` to `to_s`, with a joint pause from `pause_from_s` to
// `pause_to_s`.
std::vector<float> crowd(double seconds, float room_rms, double from_s, double to_s, double pause_from_s = 0.0,
                         double pause_to_s = 0.0) {
  const std::size_t n = std::size_t(seconds * kRate);
  std::vector<float> x = white_noise(n, room_rms, 7);
  const double f0s[] = {110.0, 165.0, 215.0};
  for (int talker = 0; talker < 3; ++talker) {
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      double t = double(i) / kRate;
      if (t < from_s || t >= to_s || (t > pause_from_s && t < pause_to_s)) continue;
      double env = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * t / (0.23 + 0.07 * talker) + talker);
      phase += 2 * std::numbers::pi * f0s[talker] * (1.0 + 0.08 * std::sin(2 * std::numbers::pi * 0.9 * t + talker)) / kRate;
      double s = 0;
      for (int h = 1; h <= 15; ++h) s += std::sin(h * phase) / h;
      x[i] += float(0.05 * env * s);
    }
  }
  return x;
}

TEST(Enhancer, ACrowdsJointPauseDoesNotSeedTheNoise) {
  // The crowd pauses at once 0.5 s in, down to the quiet room under it, about 16 dB below the
  // crowd. The seed is the crowd, not the pause: the crowd alone is turned down at once, and the
  // voice that starts at 1 s gains in SNR.
  const double seconds = 4.0;
  auto clean = harmonic_bursts(seconds, 1.0);
  auto noisy = add(clean, crowd(seconds, 0.0075f, 0.0, seconds, 0.45, 0.65));
  auto out = enhance(noisy, kRate, 100.0f, true);
  EXPECT_GT(level_db(noisy, 0.1, 0.4) - level_db(out, 0.1, 0.4), 6.0);
  auto voiced = [](const std::vector<float>& x) { return slice(x, 1.0, 4.0); };
  double before = snr_db(voiced(clean), voiced(noisy)), after = snr_db(voiced(clean), voiced(out));
  EXPECT_GT(after - before, 3.0) << before << " dB -> " << after << " dB";
}

TEST(Enhancer, AVoiceAfterTheCrowdHasGoneKeepsItsLevel) {
  // A crowd's noise estimate is averaged over long; once the crowd stops, it must fall again
  // within a second or so, or a voice that follows in the quiet room is cut for many seconds.
  const double seconds = 8.0;
  auto clean = harmonic_bursts(seconds, 3.5);
  auto noisy = add(clean, crowd(seconds, 0.0005f, 0.0, 3.0));
  auto out = enhance(noisy, kRate, 100.0f, true);
  EXPECT_GT(level_db(out, 5.0, 8.0), level_db(clean, 5.0, 8.0) - 1.0);
}
