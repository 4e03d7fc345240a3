/*
 * Takes the median of three frames' gains into median_, then either returns it alone or smooths it
 * across frequency, limits its fall from the previous final gain and floors it. previous_ carries
 * the final gain from one call to the next, so smooth() must be called once per frame, in order;
 * the median_only path leaves previous_ untouched.
 */
#include "gain_smoothing.hpp"

#include <algorithm>

namespace velq::denoise {

namespace {

// Half of what the median over time takes off a frame's gain is given back in a speech region.
constexpr float kMedianGiveBack = 0.5f;

}  // namespace

GainSmoother::GainSmoother(std::size_t bins, float release, float floor_gain)
    : bins_(bins), release_(release), floor_gain_(floor_gain), median_(bins, 0.0f), previous_(bins, 1.0f) {}

void GainSmoother::smooth(const float* before, const float* middle, const float* after, const float* speech_region,
                          bool median_only, std::vector<float>& out) {
  median_over_time(before, middle, after, speech_region);
  if (median_only)
    out = median_;
  else
    across_frequency_and_time(speech_region, out.data());
}

void GainSmoother::median_over_time(const float* __restrict a, const float* __restrict b, const float* __restrict c,
                                    const float* __restrict sr) {
  float* __restrict m = median_.data();
  // Median of three: with a=0.2, b=0.9, c=0.5 this gives max(0.2, min(0.9, 0.5)) = 0.5.
  for (std::size_t k = 0; k < bins_; ++k)
    m[k] = std::max(std::min(a[k], b[k]), std::min(std::max(a[k], b[k]), c[k]));
  // The region is the newest frame's, a frame ahead: speech regions outlast a frame.
  for (std::size_t k = 0; k < bins_; ++k) m[k] += kMedianGiveBack * sr[k] * std::max(b[k] - m[k], 0.0f);
}

void GainSmoother::across_frequency_and_time(const float* __restrict sr, float* __restrict out) {
  const std::size_t bins = bins_;
  const float* __restrict m = median_.data();
  float* __restrict last = previous_.data();
  // The end bins have no neighbour on one side, so they keep their median.
  out[0] = m[0];
  out[bins - 1] = m[bins - 1];
  for (std::size_t k = 1; k + 1 < bins; ++k) {
    const float smoothed = 0.25f * m[k - 1] + 0.5f * m[k] + 0.25f * m[k + 1];
    out[k] = smoothed + sr[k] * std::max(m[k] - smoothed, 0.0f);
  }
  const float release = release_, floor_gain = floor_gain_;
  for (std::size_t k = 0; k < bins; ++k) {
    // previous_ starts at one, so on the first frame with release 0.5 no gain can drop below 0.5.
    const float lo = std::min(last[k] * release, 1.0f);
    out[k] = std::max(std::max(out[k], lo), floor_gain);
    last[k] = out[k];
  }
}

}  // namespace velq::denoise
