#pragma once
// The spectral gain of a frame, before its smoothing:
// - the a-priori SNR: half the decision-directed estimate (Ephraim & Malah 1984), half the
//   cepstrally smoothed one (cepstral_snr.hpp); most of that is then replaced by its refinement
//   with the current frame, the squared Wiener gain times the a-posteriori SNR (the second step of
//   the two-step estimate of Plapous, Marro & Scalart 2006), which takes off the decision-directed
//   lag at onsets;
// - the log-spectral amplitude gain of that SNR (Ephraim & Malah 1985);
// - mixed in the log domain with the gain for absent speech by the speech-presence probability
//   (the optimally-modified LSA of Cohen & Berdugo 2001, see speech_presence.hpp);
// - raised to one where speech clearly dominates a speech region.
#include <cstddef>
#include <vector>

#include "enhancer.hpp"

namespace velq::denoise {

class SpectralGain {
 public:
  // dd_weight: the decision-directed weight of the previous frame's estimate, per hop.
  SpectralGain(std::size_t bins, const EnhancerTuning& tuning, float dd_weight, float absent_gain);

  // The gain of a frame with `power` over `noise_psd`, given the cepstral a-priori SNR and the
  // a-priori speech absence probability, into `gain`; keeps the a-priori SNR and the clean power
  // for the next frame.
  void compute(const float* power, const float* noise_psd, const float* cepstral_snr,
               const float* absence, float* gain);

  // While the noise is a crowd of talkers, a bin is more often taken for noise and passes
  // unchanged only at a higher SNR: a crowd's voices reach SNRs where steady noise never does.
  void set_crowd(bool crowd);
  // The frame's a-priori SNR per bin (zero before the first frame).
  const float* a_priori_snr() const { return a_priori_snr_.data(); }
  // Per bin, how far the region around it holds speech (0..1), for the smoothing of the gain.
  const float* speech_region() const { return speech_region_.data(); }

 private:
  std::size_t bins_;
  float dd_weight_, xi_min_, absence_prior_, log_absent_;
  float transparent_top_, transparent_per_ln_, region_scale_;
  struct Mode {
    float absence_prior, transparent_top;
  };
  Mode usual_, crowd_;
  std::vector<float> prev_clean_, a_priori_snr_, v_, speech_region_;
};

}  // namespace velq::denoise
