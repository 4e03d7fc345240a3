#include "noise_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

#include "fast_math.hpp"

namespace velq::denoise {

namespace {

constexpr float kTiny = 1e-20f;
// Minimum tracking over kSubWindows windows of 0.3 s each.
constexpr int kSubWindows = 10;
// Rising noise is caught by the minimum power of the last ~3 seconds, taken twice: of a smoothed
// power (about half the noise's mean for noise alone, kSlowMinBias keeps it below the mean) and of a
// lightly smoothed one (about a sixth of the mean; kQuickMinBias lifts it alike). Noise keeps both
// high; a voice that holds its pitch returns to the same bins but pauses, which empties the second.
constexpr float kSlowMinBias = 0.8f;
constexpr float kQuickMinBias = 4.0f;
// Priming: the noise seed is the mean of the leading run, the noise before the first word: the
// first frames and those after them up to the first kRunLouderFrames in a row that are louder
// than kRunRise times the loudest of the first frames. The longer the run, the nearer the seed is
// to the mean of noise that varies; a word, even at 0 dB SNR, lifts the level by more and for
// longer, and ends it. A crowd of a few talkers (babble) swells and dips by several dB within a
// syllable: a run that ended at its first swell would seed its quietest moment, and the noise
// estimate would then sit far under the crowd for seconds.
// When the quietest frame of the opening second is far quieter than the first frames (a pause
// after speech that started at once), the quietest frames give the seed. Noise that merely
// varies never dips that far; a crowd of three or four talkers at close levels, whose pauses meet
// and who may all start at once, dips up to about 16 dB under its mean, and a seed from that dip
// would sit far under the crowd for seconds.
// When the opening second spans more than kSpeechSpread from its quietest to its loudest frame
// and the run is itself well above the quietest frame, speech started at once: its quietest frames
// are weak speech, not noise (a voice may not pause at all), so the seed is taken
// kSpeechStartSeed below them and noise under the speech is left to the tracker. Noise alone
// spans less (a crowd of three talkers, whose pauses may meet, up to about 23 dB); and a run
// within kRunSpread of the quietest frame is noise before a word that came early and loud.
// A steady or low voice that talks on without a pause spans only about 20 dB, as much as a
// crowd: from kVoiceSpread on, a spectrum that is harmonic (the frames' mean spectral flatness
// from 80 Hz to 1.5 kHz under kVoiceFlatnessDb: one pitch, whose harmonics stand out of the gaps
// between them) tells one voice from a crowd (several pitches fill the gaps, -9 to -14 dB).
// Taking a voice for noise seeds the estimate with speech and cuts the voice for seconds.
constexpr float kPauseRatio = 0.0158f;  // -18 dB
constexpr float kSpeechSpread = 316.0f;    // 25 dB
constexpr float kVoiceSpread = 63.1f;      // 18 dB
constexpr float kVoiceFlatnessDb = -15.0f;
constexpr float kSpeechStartSeed = 0.1f;   // -10 dB
constexpr float kRunRise = 2.0f;           // 3 dB
constexpr std::size_t kRunLouderFrames = 4;  // about 0.1 s
constexpr float kRunSpread = 4.0f;         // 6 dB
// A bin judged speech for long keeps a little doubt, so that its noise estimate creeps towards its
// power and cannot stay stuck below noise that jumped up. The creep is slow: a voice that talks
// on in the same bins (a low voice's harmonics) must not be taken for noise within seconds, and
// noise that rises is caught by the minimum floor as well.
constexpr float kLastingPresenceCap = 0.999f;
// A crowd in the opening second: its level swings from frame to frame by more than any steady
// noise's, so that the quietest frame lies over kCrowdSpreadMin under the loudest (steady noises
// stay within 8 dB), but less than a single voice's, which falls to silence between words (over
// kSpeechSpread) and swings by more than kCrowdSwingMax on average from frame to frame. A crowd's
// swells and dips would drag the noise estimate with them, so it is averaged over longer
// (`crowd_noise_alpha`) for as long as the crowd goes on: about kCrowdGoneSeconds of frames far
// under the estimate (kCrowdGoneRatio) mean it has stopped, longer than its talkers' pauses meet.
constexpr float kCrowdSpreadMin = 10.0f;  // 10 dB
constexpr float kCrowdSwingMax = 3.5f;    // dB per frame on average
constexpr float kCrowdGoneRatio = 0.1f;   // -10 dB

}  // namespace

NoiseTracker::NoiseTracker(const NoiseTrackerSettings& settings) : s_(settings) {
  const std::size_t bins = s_.bins;
  noise_psd_.assign(bins, 0.0f);
  smoothed_presence_.assign(bins, 0.0f);
  const int width = std::max(0, s_.smooth_bins);
  snr_padded_.assign(bins + 2 * std::size_t(width), 0.0f);
  local_norm_.assign(bins, 0.0f);
  for (std::size_t k = 0; k < bins; ++k) {
    float wsum = 0.0f;
    for (int d = -width; d <= width; ++d) {
      long j = long(k) + d;
      if (j >= 0 && j < long(bins)) wsum += float(width + 1 - std::abs(d));
    }
    local_norm_[k] = 1.0f / wsum;
  }
  local_snr_.assign(bins, 0.0f);
  floor_.assign(bins, 0.0f);
  for (auto [track, alpha, bias] : {std::tuple{&slow_, s_.slow_alpha, kSlowMinBias},
                                    std::tuple{&quick_, s_.quick_alpha, kQuickMinBias}}) {
    track->alpha = alpha;
    track->bias = bias;
    track->smoothed.assign(bins, 0.0f);
    track->current.assign(bins, INFINITY);
    track->past_least.assign(bins, INFINITY);
    track->past.assign(kSubWindows - 1, std::vector<float>(bins, INFINITY));
  }
}

namespace {

// Which frames of the opening give the noise seed (see kRunRise), and the factor on their mean.
struct OpeningNoise {
  std::vector<char> is_noise;
  float scale = 1.0f;
  bool crowd = false;
};

// The mean over the frames of the spectral flatness (geometric over arithmetic mean of the power)
// of the bins from `lo` to `hi`, in dB: near 0 for noise, far under for a voice's harmonics.
float mean_flatness_db(const std::vector<std::vector<float>>& columns, std::size_t lo, std::size_t hi) {
  const std::size_t count_frames = columns[0].size();
  hi = std::min(hi, columns.size() - 1);
  if (lo >= hi) return 0.0f;
  const double count_bins = double(hi - lo + 1);
  double sum_db = 0.0;
  for (std::size_t f = 0; f < count_frames; ++f) {
    double log_sum = 0.0, sum = 0.0;
    for (std::size_t k = lo; k <= hi; ++k) {
      const double p = std::max(double(columns[k][f]), 1e-30);
      log_sum += std::log(p);
      sum += p;
    }
    sum_db += 10.0 * std::log10(std::exp(log_sum / count_bins) / (sum / count_bins));
  }
  return float(sum_db / double(count_frames));
}

OpeningNoise opening_noise_frames(const std::vector<float>& energy, bool harmonic) {
  const std::size_t count_frames = energy.size();
  const auto first = energy.begin() + kInitFrames;
  const float opening = std::accumulate(energy.begin(), first, 0.0f) / float(kInitFrames);
  const float rise = kRunRise * *std::max_element(energy.begin(), first);
  std::size_t run = kInitFrames;
  for (std::size_t f = run, louder = 0; f < count_frames && louder < kRunLouderFrames; ++f) {
    louder = energy[f] > rise ? louder + 1 : 0;
    if (louder == 0) run = f + 1;
  }
  auto in_run = [&](std::size_t f) { return f < run && energy[f] <= rise; };
  float run_sum = 0.0f;
  std::size_t run_frames = 0;
  for (std::size_t f = 0; f < run; ++f)
    if (in_run(f)) run_sum += energy[f], ++run_frames;
  const float quietest = *std::min_element(energy.begin(), energy.end());
  const float loudest = *std::max_element(energy.begin(), energy.end());
  const float spread_needed = harmonic ? kVoiceSpread : kSpeechSpread;
  const bool speech_start = loudest > spread_needed * quietest && run_sum > kRunSpread * quietest * float(run_frames);
  const bool pause = quietest < kPauseRatio * opening || speech_start;
  OpeningNoise result;
  result.scale = speech_start ? kSpeechStartSeed : 1.0f;
  float swing = 0.0f;
  for (std::size_t f = 1; f < count_frames; ++f)
    swing += std::abs(10.0f * std::log10(std::max(energy[f], 1e-20f) / std::max(energy[f - 1], 1e-20f)));
  swing /= float(std::max<std::size_t>(1, count_frames - 1));
  result.crowd = !speech_start && loudest > kCrowdSpreadMin * quietest && loudest < kSpeechSpread * quietest &&
                 swing < kCrowdSwingMax;
  result.is_noise.resize(count_frames);
  for (std::size_t f = 0; f < count_frames; ++f) result.is_noise[f] = pause ? energy[f] <= 2.0f * quietest : in_run(f);
  return result;
}

}  // namespace

void NoiseTracker::prime_from(const std::vector<std::vector<float>>& columns) {
  const std::size_t bins = s_.bins;
  const std::size_t count_frames = columns[0].size();
  std::vector<float> energy(count_frames, 0.0f);
  for (std::size_t k = 0; k < bins; ++k)
    for (std::size_t f = 0; f < count_frames; ++f) energy[f] += columns[k][f];
  const bool harmonic = mean_flatness_db(columns, s_.voice_lo_bin, s_.voice_hi_bin) < kVoiceFlatnessDb;
  const OpeningNoise chosen = opening_noise_frames(energy, harmonic);
  for (std::size_t k = 0; k < bins; ++k) {
    float sum = 0.0f;
    std::size_t used = 0;
    for (std::size_t f = 0; f < count_frames; ++f) {
      if (chosen.is_noise[f]) {
        sum += columns[k][f];
        ++used;
      }
    }
    noise_psd_[k] = chosen.scale * sum / float(used);
  }
  crowd_ = chosen.crowd;
  if (crowd_) room_sum_.assign(bins, 0.0f);
  primed_ = true;
}

// Each step is its own loop over the bins with no branch inside, so that it runs in vector
// registers.
void NoiseTracker::update(const float* power) {
  if (crowd_) watch_crowd(power);
  average_local_snr(power);
  seed_or_track(power);
  apply_minimum_floor(power);
  ++frames_;
  if (frames_ % s_.sub_window_frames == 0) next_sub_window();
}

void NoiseTracker::watch_crowd(const float* power) {
  const float frame = std::accumulate(power, power + s_.bins, 0.0f);
  const float estimate = std::accumulate(noise_psd_.begin(), noise_psd_.end(), 0.0f);
  // A loud frame takes back half of what a quiet one adds: a voice that follows the crowd has
  // quiet gaps of its own between words, a crowd's meeting pauses are short and seldom.
  const bool quiet = frame < kCrowdGoneRatio * estimate;
  crowd_quiet_ = quiet ? crowd_quiet_ + 2 : std::max(0L, crowd_quiet_ - 1);
  if (crowd_quiet_ == 0) {
    std::fill(room_sum_.begin(), room_sum_.end(), 0.0f);
    room_frames_ = 0;
  } else if (quiet) {
    for (std::size_t k = 0; k < s_.bins; ++k) room_sum_[k] += power[k];
    ++room_frames_;
  }
  if (crowd_quiet_ < 2 * s_.crowd_gone_frames) return;
  // Gone: the estimate starts again from the quiet frames since, the room the crowd leaves.
  crowd_ = false;
  for (std::size_t k = 0; k < s_.bins; ++k) noise_psd_[k] = std::min(noise_psd_[k], room_sum_[k] / float(room_frames_));
  room_sum_ = {};
}

// The tracker judges presence on the SNR averaged over neighbouring bins: weak speech bins then
// read as speech more reliably and leak less into the noise estimate.
void NoiseTracker::average_local_snr(const float* __restrict power) {
  const std::size_t nb = s_.bins;
  const int width = std::max(0, s_.smooth_bins);
  const std::size_t w = std::size_t(width);
  const float* __restrict noise = noise_psd_.data();
  float* __restrict snr = snr_padded_.data();
  for (std::size_t k = 0; k < nb; ++k) snr[w + k] = power[k] / std::max(noise[k], kTiny);
  float* __restrict local = local_snr_.data();
  std::fill(local, local + nb, 0.0f);
  for (int d = -width; d <= width; ++d) {
    const float wd = float(width + 1 - std::abs(d));
    const float* __restrict src = snr + std::ptrdiff_t(w) + d;
    for (std::size_t k = 0; k < nb; ++k) local[k] += wd * src[k];
  }
  const float* __restrict inv_w = local_norm_.data();
  for (std::size_t k = 0; k < nb; ++k) local[k] *= inv_w[k];
}

void NoiseTracker::seed_or_track(const float* __restrict power) {
  const std::size_t nb = s_.bins;
  float* __restrict noise = noise_psd_.data();
  if (frames_ < kInitFrames && !primed_) {
    // Seeded by the mean of the first frames (the very first one is half padding).
    if (frames_ == 0) {
      for (std::size_t k = 0; k < nb; ++k) noise[k] = 2.0f * power[k];
    } else {
      const float step = 1.0f / float(frames_ + 1);
      for (std::size_t k = 0; k < nb; ++k) noise[k] += (power[k] - noise[k]) * step;
    }
    return;
  }
  // Then tracked with the speech-presence probability, so that it follows changes and recovers
  // after speech without a fixed window: the expected noise power is the frame's power where
  // speech is absent and the previous estimate where it is present.
  const float xi_h1 = s_.xi_h1;
  const float h1_ratio = xi_h1 / (1.0f + xi_h1);
  const float h1_scale = 1.0f + xi_h1;
  const float presence_alpha = s_.presence_alpha, noise_alpha = crowd_ ? s_.crowd_noise_alpha : s_.noise_alpha;
  const float* __restrict local = local_snr_.data();
  float* __restrict smoothed = smoothed_presence_.data();
  for (std::size_t k = 0; k < nb; ++k) {
    float presence = 1.0f / (1.0f + h1_scale * fast_exp(std::max(-local[k] * h1_ratio, -80.0f)));
    smoothed[k] = presence_alpha * smoothed[k] + (1.0f - presence_alpha) * presence;
    presence = smoothed[k] > 0.99f ? std::min(presence, kLastingPresenceCap) : presence;
    const float expected = (1.0f - presence) * power[k] + presence * noise[k];
    noise[k] = noise_alpha * noise[k] + (1.0f - noise_alpha) * expected;
  }
}

// The minimum-statistics floor under the estimate, once its window has filled.
void NoiseTracker::apply_minimum_floor(const float* __restrict power) {
  const std::size_t nb = s_.bins;
  const bool floor_ready = frames_ >= long(s_.sub_window_frames) * kSubWindows;
  float* __restrict fl = floor_.data();
  std::fill(fl, fl + nb, INFINITY);
  for (MinTrack* m : {&slow_, &quick_}) {
    float* __restrict sm = m->smoothed.data();
    float* __restrict cur = m->current.data();
    const float* __restrict least = m->past_least.data();
    const float alpha = frames_ == 0 ? 0.0f : m->alpha, bias = m->bias;
    for (std::size_t k = 0; k < nb; ++k) {
      sm[k] = alpha * sm[k] + (1.0f - alpha) * power[k];
      cur[k] = std::min(cur[k], sm[k]);
      fl[k] = std::min(fl[k], bias * std::min(cur[k], least[k]));
    }
  }
  float* __restrict noise = noise_psd_.data();
  if (floor_ready)
    for (std::size_t k = 0; k < nb; ++k) noise[k] = std::max(noise[k], fl[k]);
}

void NoiseTracker::next_sub_window() {
  for (MinTrack* m : {&slow_, &quick_}) {
    std::rotate(m->past.begin(), m->past.begin() + 1, m->past.end());
    m->past.back().swap(m->current);
    std::fill(m->current.begin(), m->current.end(), INFINITY);
    m->past_least = m->past[0];
    for (std::size_t i = 1; i < m->past.size(); ++i)
      for (std::size_t k = 0; k < s_.bins; ++k) m->past_least[k] = std::min(m->past_least[k], m->past[i][k]);
  }
}

}  // namespace velq::denoise
