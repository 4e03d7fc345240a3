#pragma once
// The noise power spectral density, tracked without a noise profile. Each bin's noise power is
// updated with the speech-presence probability computed for a fixed typical a-priori SNR under
// speech (the MMSE noise tracker of Gerkmann & Hendriks 2012), with its presence smoothed over
// time so that a bin judged speech for long still lets the estimate creep up; the presence is
// judged on the SNR averaged over neighbouring bins. Under it lies a minimum-statistics floor
// (Martin 2001: the minimum of the smoothed power over sub-windows of a few seconds, bias
// corrected), taken of a strongly and of a lightly smoothed power, which catches noise that rises.
// The estimate is seeded by the mean of the first frames, or by prime_from() with the frames of the
// signal's opening second that look like noise; when those are a crowd of talkers (babble), it is
// averaged over longer while the crowd goes on.
#include <cstddef>
#include <vector>

namespace velq::denoise {

// Frames that seed the noise estimate before tracking starts.
constexpr int kInitFrames = 6;
// How long a crowd must stay far under the noise estimate, all told, to count as gone.
constexpr double kCrowdGoneSeconds = 0.6;

struct NoiseTrackerSettings {
  std::size_t bins = 0;
  int smooth_bins = 2;         // half width of the frequency averaging behind the presence decision
  int sub_window_frames = 15;  // frames per minimum-statistics sub-window
  float noise_alpha = 0;       // recursive averaging of the noise power, per hop
  float crowd_noise_alpha = 0;  // the same while a crowd that was there from the opening talks on
  long crowd_gone_frames = 1;  // frames far under the estimate, all told, that end the crowd
  float presence_alpha = 0;    // smoothing of the presence probability that guards the tracker, per hop
  float slow_alpha = 0;        // smoothing of the power behind the slow minimum, per hop
  float quick_alpha = 0;       // and behind the quick one
  float xi_h1 = 0;             // typical a-priori SNR when speech is present (a power ratio)
  std::size_t voice_lo_bin = 0, voice_hi_bin = 0;  // 80 Hz and 1.5 kHz, where a voice's harmonics lie
};

class NoiseTracker {
 public:
  explicit NoiseTracker(const NoiseTrackerSettings& settings);

  // Seeds the estimate from the per-bin powers of the opening frames (`columns[bin][frame]`, at
  // least kInitFrames of them) rather than from the first frames alone, which may be speech.
  void prime_from(const std::vector<std::vector<float>>& columns);

  // Takes in the power spectrum of the next frame.
  void update(const float* power);

  const float* noise_psd() const { return noise_psd_.data(); }
  long frames() const { return frames_; }
  bool crowd() const { return crowd_; }

 private:
  void average_local_snr(const float* power);
  void seed_or_track(const float* power);
  void apply_minimum_floor(const float* power);
  void watch_crowd(const float* power);
  void next_sub_window();

  NoiseTrackerSettings s_;
  std::vector<float> noise_psd_;
  std::vector<float> smoothed_presence_;
  // The SNR of each bin (`snr_padded_`, with `smooth_bins` zeros on either side) averaged over its
  // neighbours with weights falling linearly with the distance, and 1 / the sum of the weights
  // that reach each bin.
  std::vector<float> snr_padded_, local_snr_, local_norm_;
  std::vector<float> floor_;
  // Minimum tracking: per smoothing, the running minimum of the current sub-window, the minima of
  // the past ones, and the least of those past minima.
  struct MinTrack {
    float alpha = 0, bias = 0;
    std::vector<float> smoothed, current, past_least;
    std::vector<std::vector<float>> past;
  };
  MinTrack slow_, quick_;
  bool crowd_ = false;  // the opening was a crowd, and it has not stopped
  long crowd_quiet_ = 0;  // twice the quiet frames less the loud ones, since it was last zero
  std::vector<float> room_sum_;  // the power of those quiet frames, summed
  long room_frames_ = 0;
  long frames_ = 0;
  bool primed_ = false;
};

}  // namespace velq::denoise
