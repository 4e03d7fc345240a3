#include "speech_presence.hpp"

#include <algorithm>
#include <cmath>


namespace velq::denoise {

SpeechAbsence::SpeechAbsence(std::size_t bins, float snr_alpha)
    : bins_(bins), snr_alpha_(snr_alpha), smoothed_snr_(bins, 0.0f), narrow_(bins, 0.0f),
      absence_(bins, 0.0f), prefix_(bins + 1, 0.0) {}

// A bin is taken as speech only when both its neighbourhood and its region carry speech-like SNR:
// the presence rises from 0 at -10 dB to 1 at -5 dB in the log domain.
void SpeechAbsence::update(const float* __restrict a_priori_snr) {
  const float lo = std::log(db_to_power(-10.0f)), hi = std::log(db_to_power(-5.0f));
  const float span = 1.0f / (hi - lo);
  float* __restrict z = smoothed_snr_.data();
  for (std::size_t k = 0; k < bins_; ++k) z[k] = snr_alpha_ * z[k] + (1.0f - snr_alpha_) * a_priori_snr[k];
  prefix_[0] = 0.0;
  for (std::size_t k = 0; k < bins_; ++k) prefix_[k + 1] = prefix_[k] + double(z[k]);
  // The wide means are kept in `absence_` until the result replaces them.
  float* __restrict narrow = narrow_.data();
  float* __restrict wide = absence_.data();
  auto mean = [&](std::size_t k, std::size_t half) {
    std::size_t a = k >= half ? k - half : 0, b = std::min(bins_, k + half + 1);
    return float((prefix_[b] - prefix_[a]) / double(b - a));
  };
  for (std::size_t k = 0; k < bins_; ++k) {
    narrow[k] = mean(k, 1);
    wide[k] = mean(k, 15);
  }
  auto presence_of = [&](float m) {
    return std::clamp((fast_log(std::max(m, 1e-10f)) - lo) * span, 0.0f, 1.0f);
  };
  for (std::size_t k = 0; k < bins_; ++k)
    wide[k] = std::min(0.95f, 1.0f - presence_of(narrow[k]) * presence_of(wide[k]));
}

}  // namespace velq::denoise
