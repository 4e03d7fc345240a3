#pragma once
// Speech presence, as in the optimally-modified log-spectral amplitude estimator (Cohen & Berdugo
// 2001): the a-priori probability that a bin holds no speech comes from the recursively averaged
// a-priori SNR of the previous frame, looked at over a few bins (local) and a wide band (global),
// and the conditional presence probability of each bin from that, its a-priori SNR and v.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "fast_math.hpp"

namespace velq::denoise {

class SpeechAbsence {
 public:
  SpeechAbsence(std::size_t bins, float snr_alpha);

  // Updates the a-priori absence probability from the previous frame's a-priori SNR.
  void update(const float* a_priori_snr);
  // Per bin, in [0, 0.95]; zero until update() is called.
  const float* probability() const { return absence_.data(); }

 private:
  std::size_t bins_;
  float snr_alpha_;  // recursive averaging of the a-priori SNR, per hop
  std::vector<float> smoothed_snr_, narrow_, absence_;
  std::vector<double> prefix_;  // running sums of smoothed_snr_ for the band means
};

// The probability that a bin holds speech given the ratio q / (1 - q) of its a-priori absence
// probability q, its a-priori SNR xi and v = xi / (1 + xi) * the a-posteriori SNR.
inline float speech_presence_probability(float q_ratio, float xi, float v) {
  return 1.0f / (1.0f + q_ratio * (1.0f + xi) * fast_exp(std::max(-v, -80.0f)));
}

}  // namespace velq::denoise
