#pragma once
// Smoothing of the raw gains against musical noise: the gain of a frame is the median of it and its
// neighbours in time (one frame of look-ahead), which removes the isolated one-frame peaks heard as
// musical noise; a short smoothing across frequency and a limited fall rate take off the rest, and
// the attenuation limit bounds it. In a speech region, the smoothing across frequency never lowers
// a gain (it would cut a harmonic's peak), and part of what the median takes off is given back (it
// would cut onsets and short consonants).
#include <cstddef>
#include <vector>

namespace velq::denoise {

class GainSmoother {
 public:
  // release: how far a gain may fall per hop (a factor); floor_gain: the least gain.
  GainSmoother(std::size_t bins, float release, float floor_gain);

  // The final gain of the middle frame of `before`, `middle`, `after` into `out`, with the speech
  // region of the newest frame. With `median_only`, only the median over time is taken.
  void smooth(const float* before, const float* middle, const float* after, const float* speech_region,
              bool median_only, std::vector<float>& out);

 private:
  void median_over_time(const float* before, const float* middle, const float* after, const float* speech_region);
  void across_frequency_and_time(const float* speech_region, float* out);

  std::size_t bins_;
  float release_, floor_gain_;
  std::vector<float> median_;
  std::vector<float> previous_;  // the previous frame's final gain
};

}  // namespace velq::denoise
