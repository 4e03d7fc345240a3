// The streaming analysis without any process: step counts, peaks, the spectrum of one step, the
// byte scaling and the JSON answer.
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analyze/analysis.hpp"

namespace velq {
namespace {

// Writes each float as the four little-endian bytes of its bit pattern, the form the accumulator
// reads, whatever the host's byte order.
std::vector<std::uint8_t> to_bytes(const std::vector<float>& samples) {
  std::vector<std::uint8_t> b(samples.size() * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &samples[i], 4);
    for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
  return b;
}

// Drives the whole pipeline in one piece: a plan from the duration, one feed of all bytes, then
// finish before make_analysis reads the accumulator.
Analysis run(double duration, const std::vector<float>& samples) {
  const StepPlan plan = plan_steps(duration);
  SpectrumAccumulator acc(plan);
  const auto bytes = to_bytes(samples);
  acc.feed(bytes.data(), bytes.size());
  acc.finish();
  return make_analysis(duration, plan, acc);
}

// A fixed seed gives every run the same samples; the range stays below 1, so no peak is capped.
std::vector<float> noise(std::size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.9f, 0.9f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

struct CountCase {
  double duration;
  std::size_t samples;
  std::uint64_t hop;
  std::uint64_t block;
  std::uint64_t steps;
  double step_seconds;
};

TEST(AnalysisSteps, CountFollowsDecodedSamplesAndHopFollowsProbe) {
  // Each row traces a step count. For 30 s the hop is 300 and the block 512, so 480,000 samples
  // give (480,000 − 512) / 300 + 1 = 1,599 full steps plus a shorter last one, 1,600 in all. Zero,
  // negative or NaN durations fall back to hop 128, and 0 samples give no step.
  const CountCase cases[] = {
      {60.0, 960000, 600, 600, 1600, 0.0375},   {100.05, 1600800, 1000, 1000, 1601, 0.0625},
      {30.0, 480000, 300, 512, 1600, 0.01875},  {10.0, 160000, 128, 512, 1248, 0.008},
      {0.05, 800, 128, 512, 4, 0.008},          {0.0, 100, 128, 512, 1, 0.008},
      {-5.0, 100, 128, 512, 1, 0.008},          {std::nan(""), 513, 128, 512, 2, 0.008},
      {5.0, 0, 128, 512, 0, 0.008},             {60.0, 512, 600, 600, 1, 0.0375},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.duration << " s, " << c.samples << " samples");
    const StepPlan plan = plan_steps(c.duration);
    EXPECT_EQ(plan.hop, c.hop);
    EXPECT_EQ(plan.block, c.block);
    const Analysis a = run(c.duration, std::vector<float>(c.samples, 0.25f));
    EXPECT_EQ(a.steps, c.steps);
    EXPECT_EQ(a.peaks.size(), c.steps);
    EXPECT_EQ(a.step_seconds, c.step_seconds);
    // The spectrogram is base64 of 128 bytes per step: 4 steps make 512 bytes, which encode as 4 ×
    // 171 = 684 characters.
    EXPECT_EQ(a.spectrogram.size(), 4 * ((c.steps * 128 + 2) / 3));
    EXPECT_EQ(a.bins, 128u);
  }
}

TEST(AnalysisSteps, HugeOrNonFiniteLengthsSaturateWithoutReservingAbsurdMemory) {
  const StepPlan inf = plan_steps(std::numeric_limits<double>::infinity());
  EXPECT_EQ(inf.expected, std::numeric_limits<std::uint64_t>::max());
  // As in the table, where 960,000 expected samples give hop 600, the hop is the expected count
  // over 1,600, here taken from the saturated count.
  EXPECT_EQ(inf.hop, std::numeric_limits<std::uint64_t>::max() / 1600);
  EXPECT_EQ(plan_steps(1e300).expected, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(plan_steps(std::nan("")).expected, 0u);
  // Nothing reaches a full block, so the stream becomes one last step whose peak covers it all.
  std::vector<float> s(3000, 0.1f);
  s[2999] = -0.75f;
  const Analysis a = run(1e300, s);
  EXPECT_EQ(a.steps, 1u);
  EXPECT_FLOAT_EQ(a.peaks[0], 0.75f);
}

TEST(AnalysisSteps, StopsAtTheStepLimitInsteadOfGrowingWithoutBound) {
  const StepPlan plan = plan_steps(0.0);  // hop 128: a long stream gives many steps
  // 20 hops plus one block is 3,072 samples: (3,072 − 512) / 128 + 1 = 21 full steps, leaving 384
  // samples for the last.
  const auto bytes = to_bytes(std::vector<float>(128 * 20 + 512, 0.5f));
  // 21 full steps and a last one of 384 samples.
  SpectrumAccumulator exact(plan, 22);
  exact.feed(bytes.data(), bytes.size());
  exact.finish();
  EXPECT_FALSE(exact.overflowed());
  EXPECT_EQ(exact.peaks().size(), 22u);
  // This limit is one below the 22 steps the stream needs, so the accumulator keeps 21 and reports
  // overflow instead of growing.
  SpectrumAccumulator capped(plan, 21);
  capped.feed(bytes.data(), bytes.size());
  capped.finish();
  EXPECT_TRUE(capped.overflowed());
  EXPECT_EQ(capped.peaks().size(), 21u);
}

TEST(AnalysisSteps, EmptyStreamGivesNoStepsAndEmptyTexts) {
  const Analysis a = run(3.0, {});
  EXPECT_EQ(a.steps, 0u);
  EXPECT_EQ(a.spectrogram, "");
  EXPECT_TRUE(a.peaks.empty());
  // The duration and the step time are still reported although no sample arrived.
  EXPECT_EQ(analysis_json(a), R"({"duration":3.0,"steps":0,"bins":128,"step_seconds":0.008,"spectrogram":"","peaks":[]})");
}

TEST(AnalysisSteps, ShortFileGivesFourStepsAnd684Characters) {
  // 800 samples at hop 128 and block 512 give (800 − 512) / 128 + 1 = 3 full steps plus a last
  // one; 512 bytes leave a remainder of 2, hence the closing '='.
  const Analysis a = run(0.05, noise(800));
  EXPECT_EQ(a.steps, 4u);
  EXPECT_EQ(a.spectrogram.size(), 684u);
  EXPECT_EQ(a.spectrogram.back(), '=');
}

TEST(AnalysisPeaks, CoverOwnHopSkipNanAndCapAtOne) {
  // 10 s probe: hop 128, block 512. 160,000 samples give a last step of 384 samples whose peak
  // covers only its first 128.
  std::vector<float> s(160000, 0.25f);
  for (std::size_t i = 160000 - 256; i < 160000; ++i) s[i] = 0.9f;
  // The NaN at sample 0 is skipped, so step 0's peak is 0.5 from sample 1; sample 128 opens step
  // 1, and its magnitude of 3 is capped to 1.
  s[0] = std::numeric_limits<float>::quiet_NaN();
  s[1] = 0.5f;
  s[128] = -3.0f;  // overshoot in step 1
  const Analysis a = run(10.0, s);
  // (160,000 − 512) / 128 + 1 = 1,247 full steps, then a last step of 384 samples from sample
  // 159,616. Its peak covers only 159,616 to 159,743, just before the 0.9 samples that start at
  // 159,744.
  ASSERT_EQ(a.steps, 1248u);
  EXPECT_EQ(a.peaks[0], 0.5f);
  EXPECT_EQ(a.peaks[1], 1.0f);
  EXPECT_EQ(a.peaks[2], 0.25f);
  EXPECT_EQ(a.peaks.back(), 0.25f);
  // The final 256 samples belong to no peak.
  for (std::size_t j = 2; j < a.peaks.size(); ++j) EXPECT_EQ(a.peaks[j], 0.25f) << j;
}

TEST(AnalysisWindow, PeriodicHann) {
  const auto& w = hann_window();
  EXPECT_EQ(w[0], 0.0f);
  // A periodic window of 512 divides by 512, not 511, so sample 256 is exactly 1 and sample 128, a
  // quarter period in, gives 0.5.
  EXPECT_EQ(w[256], 1.0f);
  EXPECT_NEAR(w[128], 0.5f, 1e-6f);
  EXPECT_NEAR(w[511], 0.5 - 0.5 * std::cos(2 * std::numbers::pi * 511 / 512), 1e-6);
}

// Reference: the decibel bands of one step from a direct DFT in double precision.
std::vector<double> direct_bands(const float* x, std::size_t available) {
  std::vector<std::complex<double>> X(257);
  for (std::size_t m = 1; m <= 256; ++m) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < 512 && i < available; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / 512);
      sum += static_cast<double>(x[i]) * w * std::polar(1.0, -2 * std::numbers::pi * double(m * i) / 512);
    }
    X[m] = sum;
  }
  std::vector<double> bands(128);
  for (std::size_t b = 0; b < 128; ++b)
    bands[b] = 20 * std::log10(std::max(std::abs(X[2 * b + 1]), std::abs(X[2 * b + 2])) + 1e-9);
  return bands;
}

TEST(AnalysisSpectrum, StepsMatchDirectDft) {
  // Noise plus a 1 kHz tone (bin 32, band 15); 512 samples with hop 128: a full step at 0 and
  // a last step of 384 samples padded with zeros.
  std::vector<float> s = noise(512);
  // A 1 kHz tone at 16,000 samples per second over 512 samples lands on bin 1,000 × 512 / 16,000 =
  // 32.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.1f * s[i] + 0.5f * std::sin(2 * std::numbers::pi * 1000.0 * i / 16000);
  const StepPlan plan = plan_steps(1.0);
  SpectrumAccumulator acc(plan);
  const auto bytes = to_bytes(s);
  acc.feed(bytes.data(), bytes.size());
  acc.finish();
  ASSERT_EQ(acc.values().size(), 2u * 128);
  const auto first = direct_bands(s.data(), 512);
  // The last step starts at sample 128 with only 384 samples left; direct_bands counts the rest as
  // zero.
  const auto last = direct_bands(s.data() + 128, 384);
  for (std::size_t b = 0; b < 128; ++b) {
    EXPECT_NEAR(acc.values()[b], first[b], 0.01) << "band " << b;
    EXPECT_NEAR(acc.values()[128 + b], last[b], 0.01) << "band " << b;
  }
  // The tone is the loudest band.
  std::size_t loudest = 0;
  for (std::size_t b = 0; b < 128; ++b)
    if (acc.values()[b] > acc.values()[loudest]) loudest = b;
  EXPECT_EQ(loudest, 15u);
}

TEST(AnalysisSpectrum, SilenceMapsEveryByteTo255) {
  // Every band of a silent step has the same level, which is then also the maximum, so each maps
  // to the top byte.
  const Analysis a = run(1.0, std::vector<float>(2000, 0.0f));
  for (float p : a.peaks) EXPECT_EQ(p, 0.0f);
  ASSERT_FALSE(a.spectrogram.empty());
  // 0xFF bytes encode as '/' with the padding of the last group.
  const std::size_t n = a.steps * 128;
  std::string expected(4 * (n / 3), '/');
  if (n % 3 == 1) expected += "/w==";
  if (n % 3 == 2) expected += "//8=";
  EXPECT_EQ(a.spectrogram, expected);
}

TEST(AnalysisStream, SplitReadsGiveTheSameResult) {
  // Hop 128 (block 512) and hop 1003 (block 1003, not a whole number of 8-sample lanes), with NaNs
  // and each step's loudest sample placed near the end of its stretch.
  for (const double duration : {1.2, 100.3}) {
    SCOPED_TRACE(duration);
    const std::uint64_t hop = plan_steps(duration).hop;
    std::vector<float> s = noise(20000, 3);
    for (std::size_t i = 0; i < s.size(); i += hop) {
      s[i] = std::numeric_limits<float>::quiet_NaN();
      // The loudest sample sits at the end of each hop, which checks that split reads still close
      // each step at the right sample; the NaN at each step's start must be skipped the same way.
      if (i + hop - 1 < s.size()) s[i + hop - 1] = -0.95f;
    }
    auto bytes = to_bytes(s);
    // These bytes go only to the split reads, while the whole run uses s alone, so equal results
    // show that the two trailing bytes are ignored.
    bytes.push_back(0x12);  // a partial sample at the end is dropped
    bytes.push_back(0x34);
    const Analysis whole = run(duration, s);
    for (std::size_t j = 0; j < whole.peaks.size(); ++j) {
      float peak = 0.0f;
      for (std::size_t i = j * hop; i < std::min<std::size_t>((j + 1) * hop, s.size()); ++i)
        if (std::fabs(s[i]) > peak) peak = std::fabs(s[i]);
      ASSERT_EQ(whole.peaks[j], peak) << j;
    }
    // Chunks of 1, 3 and 5 bytes cut samples apart between feed calls; chunks of 4,099 and 65,537
    // cross step and block edges at odd places.
    for (std::size_t chunk : {1u, 3u, 5u, 4099u, 65537u}) {
      SCOPED_TRACE(chunk);
      const StepPlan plan = plan_steps(duration);
      SpectrumAccumulator acc(plan);
      for (std::size_t at = 0; at < bytes.size(); at += chunk)
        acc.feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
      acc.finish();
      const Analysis a = make_analysis(duration, plan, acc);
      EXPECT_EQ(a.steps, whole.steps);
      EXPECT_EQ(a.peaks, whole.peaks);
      EXPECT_EQ(a.spectrogram, whole.spectrogram);
    }
  }
}

TEST(AnalysisBytes, EightyDecibelRangeTruncated) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With −10 as the top, bytes span the 80 dB down to −90. −50 lies 40 dB up, half the range,
  // giving 127.5, truncated to 127; −10.0001 gives 254; 5 is clamped to 255; NaN and anything at
  // or below −90 give 0.
  const std::vector<float> values{-10.0f, -90.0f, -50.0f, -200.0f, nan, -10.0001f, 5.0f, -89.99f};
  const auto bytes = spectrogram_to_bytes(values, -10.0f);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{255, 0, 127, 0, 0, 254, 255, 0}));
  EXPECT_EQ(max_db_of(values), 5.0f);
  EXPECT_EQ(max_db_of({}), std::numeric_limits<float>::lowest());
  EXPECT_EQ(max_db_of({nan, -3.0f, nan}), -3.0f);
}

TEST(AnalysisJson, MemberOrderAndNumberForms) {
  Analysis a;
  a.duration = 0.05;
  a.steps = 4;
  a.step_seconds = 0.008;
  a.spectrogram = "AAAA";
  a.peaks = {0.0f, 1.0f, 0.5f, 0.1f};
  EXPECT_EQ(analysis_json(a),
            R"({"duration":0.05,"steps":4,"bins":128,"step_seconds":0.008,"spectrogram":"AAAA","peaks":[0.0,1.0,0.5,0.1]})");
  // An infinite duration is written as null so the text stays valid JSON, and the float
  // 0.30000001192092896 prints as 0.3, its shortest form.
  a.duration = std::numeric_limits<double>::infinity();
  a.step_seconds = 0.0375;
  a.peaks = {0.30000001192092896f};
  const std::string text = analysis_json(a);
  EXPECT_EQ(text, R"({"duration":null,"steps":4,"bins":128,"step_seconds":0.0375,"spectrogram":"AAAA","peaks":[0.3]})");
  EXPECT_TRUE(nlohmann::json::accept(text));
}

}  // namespace
}  // namespace velq
