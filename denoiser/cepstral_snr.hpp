#pragma once
// The cepstrally smoothed a-priori SNR (selective cepstro-temporal smoothing, Breithaupt,
// Gerkmann & Martin 2008): the log of the maximum-likelihood clean power (floored at a fraction of
// the noise) is taken to the cepstrum and smoothed over time per quefrency. The spectral envelope
// and the voice's pitch peak follow quickly, everything else (the fluctuation of noise) slowly; so
// harmonics and onsets keep their SNR and noise does not build isolated peaks. The exponential of
// a smoothed log lies Euler's constant below the mean in the log, which is added back.
#include <cstddef>
#include <vector>

#include "stft.hpp"

namespace velq::denoise {

class CepstralSnr {
 public:
  // The alphas are per hop.
  CepstralSnr(std::size_t n, int sample_rate, float fast_alpha, float slow_alpha, float alpha_smooth);

  // The estimate for a frame of `power` over `noise_psd`. Uses the transform's buffers, whose
  // contents it overwrites.
  void update(Stft& stft, const float* power, const float* noise_psd);
  const float* a_priori_snr() const { return snr_.data(); }

 private:
  std::size_t n_, bins_;
  int sample_rate_;
  float fast_alpha_, slow_alpha_, alpha_smooth_;
  // The smoothed cepstrum, each quefrency's smoothing and the resulting SNR.
  std::vector<float> cepstrum_, alpha_, snr_;
  bool started_ = false;
};

}  // namespace velq::denoise
