#pragma once
// Single-channel speech enhancement that needs no noise profile: a 48 ms / 24 ms sqrt-Hann STFT
// (fine enough to resolve speech and mains hum harmonics), a speech-presence based noise tracker with a
// minimum-statistics safety net that follows slowly changing broadband and tonal noise and
// recovers after speech, and a log-spectral amplitude gain weighted by the speech-presence
// probability, left at one where speech clearly dominates, limited by the attenuation floor and
// smoothed against musical noise. Its a-priori SNR blends the decision-directed estimate with a
// cepstrally smoothed one (which keeps a voice's harmonics and onsets while it evens out noise) and
// is then refined with the current frame, which takes off the decision-directed lag at onsets.
// When the opening second is a crowd of talkers (babble), the noise is averaged over longer and a
// bin is taken for speech less readily, until the crowd has gone.
// Each stage has its own file (stft, noise_tracker, speech_presence, cepstral_snr, gain,
// gain_smoothing), with the method it follows; enhancer.cpp runs them frame by frame.
#include <cstddef>
#include <memory>
#include <vector>

namespace velq::denoise {

// Knobs of the estimator; the defaults are what the program uses. Smoothing constants are per
// 20 ms and are converted to the actual hop.
struct EnhancerTuning {
  float frame_ms = 48.0f;        // STFT frame length
  int overlap = 2;               // frames per frame length: 2 (50%) or 4 (75%)
  float dd_alpha = 0.93f;        // decision-directed weight of the previous frame's estimate
  float xi_min_db = -25.0f;      // lower limit of the a-priori SNR
  float xi_h1_db = 8.0f;         // typical a-priori SNR when speech is present (noise tracker)
  float noise_alpha = 0.988f;    // recursive averaging of the noise power
  float crowd_noise_alpha = 0.998f;  // the same when the noise is a crowd of talkers
  float spp_alpha = 0.9f;        // smoothing of the presence probability that guards the tracker
  float absence_prior = 0.2f;    // least a-priori probability that a bin holds no speech
  float crowd_absence_prior = 0.4f;  // the same while the noise is a crowd of talkers
  bool adaptive_absence = true;   // raise the absence probability where the SNR around is low
  float presence_min_db = -25.0f;  // attenuation in bins where speech is judged absent
  float gain_smooth_release = 0.5f;  // how fast a gain may fall per frame towards a lower value
  int tracker_smooth_bins = 2;   // half width of the frequency averaging behind the tracker's decision
  float transparent_db = 14.0f;  // a-priori SNR above which a bin in a speech region passes unchanged
  float crowd_transparent_db = 22.0f;  // the same while the noise is a crowd of talkers
  float transparent_span_db = 10.0f;  // below it, the gain rises to one over this many dB
};

class Enhancer {
 public:
  // atten_db: the largest attenuation allowed, in dB (0 leaves the signal unchanged, >= 100 means
  // no limit).
  Enhancer(int sample_rate, float atten_db, const EnhancerTuning& tuning = {});
  ~Enhancer();
  Enhancer(const Enhancer&) = delete;
  Enhancer& operator=(const Enhancer&) = delete;

  // Samples between an input sample and the output sample that corresponds to it.
  std::size_t latency() const;
  std::size_t hop() const;

  // Samples from the start of the signal that prime() looks at (one second).
  std::size_t prime_length() const;
  // Optional, before the first process(): seeds the noise estimate from the opening samples of
  // the signal (up to prime_length()) rather than from its first frames alone, which may be
  // speech. Nothing is output; the same samples are then given to process() as usual.
  void prime(const float* in, std::size_t n);

  // Feeds n samples; appends every finished output sample to `out` (whole hops at a time).
  void process(const float* in, std::size_t n, std::vector<float>& out);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Whole-buffer convenience: the enhanced signal, the same length as the input. With
// `compensate_delay` the output lines up with the input; without it, it lags by latency().
std::vector<float> enhance(const std::vector<float>& in, int sample_rate, float atten_db,
                           bool compensate_delay, const EnhancerTuning& tuning = {});

}  // namespace velq::denoise
