#include "gain.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fast_math.hpp"
#include "speech_presence.hpp"

namespace velq::denoise {

namespace {

// The a-priori SNR: kCepstralShare of it from the cepstral estimate, the rest decision-directed;
// kRefineShare of that is then replaced by its refinement with the current frame.
constexpr float kCepstralShare = 0.5f;
constexpr float kRefineShare = 0.7f;

// The log-spectral amplitude gain of each bin with its a-priori SNR (kept for the next frame
// together with the clean power); v_out is the v the presence uses. Parameters rather than
// members, so that the compiler sees that nothing here overlaps.
void lsa_gain(const float* __restrict power, const float* __restrict noise, const float* __restrict xi_cepstral,
              float* __restrict prev_clean, float* __restrict xi_out, float* __restrict v_out,
              float* __restrict gain, std::size_t bins, float dd, float xi_min) {
  constexpr float kTiny = 1e-20f;
  for (std::size_t k = 0; k < bins; ++k) {
    const float p = power[k];
    const float nk = std::max(noise[k], kTiny);
    const float gamma = std::min(p / nk, 1e5f);  // the a-posteriori SNR
    const float xi_dd = std::max(dd * prev_clean[k] / nk + (1.0f - dd) * std::max(gamma - 1.0f, 0.0f), xi_min);
    const float xi_blend = kCepstralShare * std::max(xi_cepstral[k], xi_min) + (1.0f - kCepstralShare) * xi_dd;
    const float w_blend = xi_blend / (1.0f + xi_blend);
    const float xi = kRefineShare * std::max(w_blend * w_blend * gamma, xi_min) + (1.0f - kRefineShare) * xi_blend;
    const float wiener = xi / (1.0f + xi);
    const float v = std::max(wiener * gamma, 1e-7f);
    const float g = std::min(1.0f, wiener * fast_exp(0.5f * expint_e1(v)));
    prev_clean[k] = g * g * p;
    xi_out[k] = xi;
    v_out[k] = v;
    gain[k] = g;
  }
}

}  // namespace

SpectralGain::SpectralGain(std::size_t bins, const EnhancerTuning& tuning, float dd_weight, float absent_gain)
    : bins_(bins), dd_weight_(dd_weight), xi_min_(db_to_power(tuning.xi_min_db)),
      absence_prior_(std::clamp(tuning.absence_prior, 0.0f, 0.99f)),
      log_absent_(std::log(std::max(absent_gain, 1e-6f))),
      transparent_top_(db_to_power(tuning.transparent_db)),
      transparent_per_ln_(10.0f / std::numbers::ln10_v<float> / std::max(tuning.transparent_span_db, 0.1f)),
      region_scale_(1.0f / (1.0f - absence_prior_)),
      usual_{absence_prior_, transparent_top_},
      crowd_{std::clamp(tuning.crowd_absence_prior, 0.0f, 0.99f), db_to_power(tuning.crowd_transparent_db)},
      prev_clean_(bins, 0.0f), a_priori_snr_(bins, 0.0f), v_(bins, 0.0f), speech_region_(bins, 0.0f) {}

void SpectralGain::set_crowd(bool crowd) {
  const Mode& m = crowd ? crowd_ : usual_;
  absence_prior_ = m.absence_prior;
  transparent_top_ = m.transparent_top;
  region_scale_ = 1.0f / (1.0f - absence_prior_);
}

void SpectralGain::compute(const float* __restrict power, const float* __restrict noise_psd,
                           const float* __restrict cepstral_snr, const float* __restrict absence,
                           float* __restrict gain) {
  const std::size_t nb = bins_;
  float* __restrict xi = a_priori_snr_.data();
  float* __restrict v = v_.data();
  lsa_gain(power, noise_psd, cepstral_snr, prev_clean_.data(), xi, v, gain, nb, dd_weight_, xi_min_);

  // `absence` stays zero unless it is adaptive.
  const float q_fixed = absence_prior_;
  for (std::size_t k = 0; k < nb; ++k) {
    const float q = std::max(q_fixed, absence[k]);
    const float q_ratio = q / (1.0f - q);
    const float presence = speech_presence_probability(q_ratio, xi[k], v[k]);
    const float lg = presence * fast_log(std::max(gain[k], 1e-6f)) + (1.0f - presence) * log_absent_;
    gain[k] = fast_exp(lg);
  }

  // Where speech clearly dominates, the estimate's gain still sits a few tenths of a dB below one
  // (most in the low bands, where a voice's harmonics keep the noise estimate up): clean speech
  // loses more by it than the little noise there that it removes. It rises to one with the
  // a-priori SNR, as far as the region around the bin holds speech (`absence`), so that a lone
  // noise peak is not let through whole as a musical tone.
  const float top = transparent_top_, per_ln = transparent_per_ln_, region = region_scale_;
  float* __restrict sr = speech_region_.data();
  for (std::size_t k = 0; k < nb; ++k) {
    const float rise = std::clamp(1.0f + per_ln * fast_log(std::max(xi[k], 1e-10f) / top), 0.0f, 1.0f);
    sr[k] = std::clamp((1.0f - std::max(q_fixed, absence[k])) * region, 0.0f, 1.0f);
    gain[k] += rise * sr[k] * (1.0f - gain[k]);
  }
}

}  // namespace velq::denoise
