#include "cepstral_snr.hpp"

#include <algorithm>
#include <cmath>

#include "fast_math.hpp"

namespace velq::denoise {

namespace {

// The clean power is floored at kCepstralFloor times the noise. The spectral envelope lies below
// kEnvelopeSeconds; the pitch is the largest cepstral peak from 70 to 500 Hz above kPitchPeak, and
// kPitchHalfWidthSeconds either side of it follows quickly too.
constexpr float kCepstralFloor = 0.0158f;  // -18 dB
constexpr float kEnvelopeSeconds = 0.001f;
constexpr float kPitchPeak = 0.2f;
constexpr float kPitchHalfWidthSeconds = 0.00004f;
constexpr float kEulerGamma = 0.5772157f;

}  // namespace

CepstralSnr::CepstralSnr(std::size_t n, int sample_rate, float fast_alpha, float slow_alpha, float alpha_smooth)
    : n_(n), bins_(n / 2 + 1), sample_rate_(sample_rate), fast_alpha_(fast_alpha), slow_alpha_(slow_alpha),
      alpha_smooth_(alpha_smooth), cepstrum_(n, 0.0f), alpha_(n / 2 + 1, 0.0f), snr_(n / 2 + 1, 0.0f) {}

// The inverse transform takes the log spectrum to the cepstrum, the forward one brings the
// smoothed cepstrum back.
void CepstralSnr::update(Stft& stft, const float* power, const float* noise_psd) {
  float* time = stft.time();
  fftwf_complex* freq = stft.freq();
  for (std::size_t k = 0; k < bins_; ++k) {
    const float nk = std::max(noise_psd[k], 1e-20f);
    freq[k][0] = fast_log(std::max(power[k] - nk, kCepstralFloor * nk));
    freq[k][1] = 0.0f;
  }
  stft.inverse();
  const float inv_n = 1.0f / float(n_);
  const std::size_t half = n_ / 2;
  const std::size_t env_end = std::size_t(kEnvelopeSeconds * float(sample_rate_));
  const std::size_t pitch_from = std::size_t(sample_rate_ / 500), pitch_to = std::min<std::size_t>(std::size_t(sample_rate_ / 70), half);
  const std::size_t pitch_half = std::max<std::size_t>(1, std::size_t(std::lround(kPitchHalfWidthSeconds * float(sample_rate_))));
  std::size_t pitch = 0;
  float peak = kPitchPeak * float(n_);  // the transform leaves the cepstrum n times too large
  for (std::size_t q = pitch_from; q <= pitch_to; ++q)
    if (time[q] > peak) peak = time[q], pitch = q;
  // Each quefrency's smoothing moves slowly towards fast (envelope, pitch) or slow (the rest).
  for (std::size_t q = 0; q <= half; ++q) {
    const bool at_pitch = pitch > 0 && q + pitch_half >= pitch && q <= pitch + pitch_half;
    const float target = q < env_end || at_pitch ? fast_alpha_ : slow_alpha_;
    alpha_[q] = started_ ? alpha_smooth_ * alpha_[q] + (1.0f - alpha_smooth_) * target : target;
  }
  for (std::size_t q = 0; q < n_; ++q) {
    const float c = time[q] * inv_n;
    const float a = alpha_[q <= half ? q : n_ - q];
    cepstrum_[q] = started_ ? a * cepstrum_[q] + (1.0f - a) * c : c;
    time[q] = cepstrum_[q];
  }
  started_ = true;
  stft.forward();
  for (std::size_t k = 0; k < bins_; ++k)
    snr_[k] = fast_exp(freq[k][0] + kEulerGamma) / std::max(noise_psd[k], 1e-20f);
}

}  // namespace velq::denoise
