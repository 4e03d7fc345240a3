#include "enhancer.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numeric>
#include <numbers>
#include <tuple>

#include <fftw3.h>

#include "fast_math.hpp"

namespace velq::denoise {

namespace {

float db_to_power(float db) { return std::pow(10.0f, db / 10.0f); }

bool fft_friendly(std::size_t n) {
  for (std::size_t f : {2, 3, 5})
    while (n % f == 0) n /= f;
  return n == 1;
}

// The frame length nearest to frame_ms that divides by 4 (so the hop is exact) and has only the
// factors 2, 3 and 5 (so the FFT stays fast at any sample rate).
std::size_t frame_length(int sample_rate, float frame_ms) {
  std::size_t target = std::max<std::size_t>(16, std::size_t(std::lround(sample_rate * frame_ms / 1000.0)));
  for (std::size_t d = 0;; ++d) {
    for (std::size_t n : {target + d, target - std::min(d, target - 4)})
      if (n % 4 == 0 && fft_friendly(n)) return n;
  }
}

// FFTW's planner is not thread-safe; enhancers may be built on several threads at once.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

// Frames of look-ahead: the gain of a frame is smoothed with the gain of the frame after it.
constexpr std::size_t kLookahead = 1;
constexpr int kInitFrames = 6;  // frames that seed the noise estimate before tracking starts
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
// varies, even babble, never dips that far.
// When the opening second spans more than kSpeechSpread from its quietest to its loudest frame
// and the run is itself well above the quietest frame, speech started at once: its quietest frames
// are weak speech, not noise (a voice may not pause at all), so the seed is taken
// kSpeechStartSeed below them and noise under the speech is left to the tracker. Noise alone
// spans far less (a crowd of three talkers, whose pauses may meet, up to about 20 dB); and a run
// within kRunSpread of the quietest frame is noise before a word that came early and loud.
constexpr double kPrimeSeconds = 1.0;
constexpr float kPauseRatio = 0.04f;
constexpr float kSpeechSpread = 316.0f;    // 25 dB
constexpr float kSpeechStartSeed = 0.1f;   // -10 dB
constexpr float kRunRise = 2.0f;           // 3 dB
constexpr std::size_t kRunLouderFrames = 4;  // about 0.1 s
constexpr float kRunSpread = 4.0f;         // 6 dB
// A bin judged speech for long keeps a little doubt, so that its noise estimate creeps towards its
// power and cannot stay stuck below noise that jumped up. The creep is slow: a voice that talks
// on in the same bins (a low voice's harmonics) must not be taken for noise within seconds, and
// noise that rises is caught by the minimum floor as well.
constexpr float kLastingPresenceCap = 0.999f;
// The cepstrally smoothed a-priori SNR: the log of the maximum-likelihood clean power (floored at
// kCepstralFloor times the noise) is smoothed over time per quefrency. The spectral envelope
// (below kEnvelopeSeconds) and the voice's pitch peak follow quickly, everything else (the
// fluctuation of noise) slowly; so harmonics and onsets keep their SNR and noise does not build
// isolated peaks. Alphas are per 20 ms; the pitch is the largest cepstral peak from 70 to 500 Hz
// above kPitchPeak. The exponential of a smoothed log lies kEulerGamma below the mean in the log.
constexpr float kCepstralFloor = 0.0158f;  // -18 dB
constexpr float kEnvelopeSeconds = 0.001f;
constexpr float kCepstralFast = 0.26f;
constexpr float kCepstralSlow = 0.916f;
constexpr float kCepstralAlphaSmooth = 0.967f;  // how slowly a quefrency's alpha changes
constexpr float kPitchPeak = 0.2f;
constexpr float kPitchHalfWidthSeconds = 0.00004f;
constexpr float kEulerGamma = 0.5772157f;
// The a-priori SNR: kCepstralShare of it from the cepstral estimate, the rest decision-directed;
// kRefineShare of that is then replaced by its refinement with the current frame (the squared
// Wiener gain times the posterior SNR).
constexpr float kCepstralShare = 0.5f;
constexpr float kRefineShare = 0.7f;
// In a speech region, the smoothing across frequency never lowers a gain (it would cut a
// harmonic's peak), and half of what the median over time takes off a frame's gain is given back
// (it would cut onsets and short consonants). Outside speech both work in full against musical
// noise.
constexpr float kMedianGiveBack = 0.5f;

// The log-spectral amplitude gain of each bin with its a-priori SNR `xi` (see kCepstralShare),
// which is kept for the next frame together with the clean power; v is the SNR the presence uses.
// Parameters rather than members, so that the compiler sees that nothing here overlaps.
void lsa_gain(const float* __restrict power, const float* __restrict noise, const float* __restrict xi_cepstral,
              float* __restrict prev_clean, float* __restrict xi_out, float* __restrict v_out,
              float* __restrict gain, std::size_t bins, float dd, float xi_min) {
  constexpr float kTiny = 1e-20f;
  for (std::size_t k = 0; k < bins; ++k) {
    const float p = power[k];
    const float nk = std::max(noise[k], kTiny);
    const float gamma = std::min(p / nk, 1e5f);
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

struct Enhancer::State {
  EnhancerTuning t;
  std::size_t n = 0, h = 0, bins = 0;
  int sample_rate = 0;
  float floor_gain = 1.0f;   // from the attenuation limit
  float absent_gain = 1.0f;  // gain where speech is judged absent
  float xi_min = 0.0f, xi_h1 = 0.0f;
  std::size_t overlap = 2;
  float dd = 0, na = 0, sa = 0, power_smooth = 0, min_smooth = 0, zeta_smooth = 0, release = 0;
  float cep_fast = 0, cep_slow = 0, cep_alpha_smooth = 0;
  int sub_window_frames = 15;
  bool bypass = false;

  std::vector<float> window;
  std::vector<float> in_buf;   // the last n input samples
  std::size_t pending = 0;     // input samples gathered since the last frame
  std::vector<float> out_acc;  // overlap-add accumulator
  float* time = nullptr;
  fftwf_complex* freq = nullptr;
  fftwf_plan forward = nullptr, inverse = nullptr;

  // Per-bin estimator state.
  std::vector<float> noise, spp_avg, prev_clean, power, local, ratio, floor_buf;
  std::vector<float> local_norm;  // 1 / the sum of the weights that reach each bin
  bool primed = false;  // the noise estimate was seeded by prime()
  // Minimum tracking: per smoothing, the running minimum of the current sub-window, the minima of
  // the past ones, and the least of those past minima.
  struct MinTrack {
    float alpha = 0, bias = 0;
    std::vector<float> smoothed, current, past_least;
    std::vector<std::vector<float>> past;
  };
  MinTrack slow, quick;
  long frames = 0;

  // Look-ahead: spectra and raw gains of the last frames, newest last.
  std::vector<std::vector<std::complex<float>>> spectra;
  std::vector<std::vector<float>> gains;
  std::vector<float> smooth_prev;  // the previous frame's final gain
  std::vector<float> scratch;

  ~State() {
    std::lock_guard lock(planner_mutex());
    if (forward) fftwf_destroy_plan(forward);
    if (inverse) fftwf_destroy_plan(inverse);
    if (time) fftwf_free(time);
    if (freq) fftwf_free(freq);
  }

  void frame();
  void raw_gain(std::vector<float>& g);
  void absence_from_snr();
  void cepstral_snr();
  std::vector<float> xi_prev, zeta, absence;
  // Per bin, how far the region around it holds speech (0..1), for the smoothing of the gain.
  std::vector<float> speech_region;
  // The cepstral estimate: smoothed cepstrum, each quefrency's smoothing and the resulting SNR.
  std::vector<float> cepstrum, cep_alpha, xi_cepstral;
  bool cepstrum_started = false;
  std::vector<double> prefix;
};

Enhancer::Enhancer(int sample_rate, float atten_db, const EnhancerTuning& tuning)
    : s_(std::make_unique<State>()) {
  State& s = *s_;
  s.t = tuning;
  s.sample_rate = sample_rate;
  s.n = frame_length(sample_rate, s.t.frame_ms);
  s.overlap = s.t.overlap == 4 ? 4 : 2;
  s.h = s.n / s.overlap;
  // Smoothing constants are given for a 20 ms hop; scale them to the actual hop.
  const double hop_ratio = double(s.h) / sample_rate / 0.02;
  auto per_hop = [&](float a) { return float(std::pow(double(a), hop_ratio)); };
  s.dd = per_hop(s.t.dd_alpha);
  s.na = per_hop(s.t.noise_alpha);
  s.sa = per_hop(s.t.spp_alpha);
  s.power_smooth = per_hop(0.9f);
  s.min_smooth = per_hop(0.5f);
  s.zeta_smooth = per_hop(0.7f);
  s.release = per_hop(s.t.gain_smooth_release);
  s.cep_fast = per_hop(kCepstralFast);
  s.cep_slow = per_hop(kCepstralSlow);
  s.cep_alpha_smooth = per_hop(kCepstralAlphaSmooth);
  s.sub_window_frames = std::max(1, int(std::lround(0.3 * sample_rate / double(s.h))));
  s.bins = s.n / 2 + 1;
  if (!(atten_db > 0.0f)) atten_db = 0.0f;
  s.bypass = atten_db <= 0.0f;
  s.floor_gain = atten_db >= 100.0f ? 0.0f : std::pow(10.0f, -atten_db / 20.0f);
  s.absent_gain = std::max(s.floor_gain, std::pow(10.0f, tuning.presence_min_db / 20.0f));
  s.xi_min = db_to_power(tuning.xi_min_db);
  s.xi_h1 = db_to_power(tuning.xi_h1_db);

  s.window.resize(s.n);
  for (std::size_t i = 0; i < s.n; ++i)
    s.window[i] = float(std::sqrt(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(s.n))));
  s.in_buf.assign(s.n, 0.0f);
  s.out_acc.assign(s.n, 0.0f);
  s.time = fftwf_alloc_real(s.n);
  s.freq = fftwf_alloc_complex(s.bins);
  std::lock_guard lock(planner_mutex());
  s.forward = fftwf_plan_dft_r2c_1d(int(s.n), s.time, s.freq, FFTW_ESTIMATE);
  s.inverse = fftwf_plan_dft_c2r_1d(int(s.n), s.freq, s.time, FFTW_ESTIMATE);
  s.noise.assign(s.bins, 0.0f);
  s.spp_avg.assign(s.bins, 0.0f);
  s.prev_clean.assign(s.bins, 0.0f);
  s.power.assign(s.bins, 0.0f);
  s.xi_prev.assign(s.bins, 0.0f);
  s.zeta.assign(s.bins, 0.0f);
  s.absence.assign(s.bins, 0.0f);
  s.prefix.assign(s.bins + 1, 0.0);
  s.speech_region.assign(s.bins, 0.0f);
  s.cepstrum.assign(s.n, 0.0f);
  s.cep_alpha.assign(s.n / 2 + 1, 0.0f);
  s.xi_cepstral.assign(s.bins, 0.0f);
  {
    const int width = std::max(0, s.t.tracker_smooth_bins);
    s.ratio.assign(s.bins + 2 * std::size_t(width), 0.0f);
    s.local_norm.assign(s.bins, 0.0f);
    for (std::size_t k = 0; k < s.bins; ++k) {
      float wsum = 0.0f;
      for (int d = -width; d <= width; ++d) {
        long j = long(k) + d;
        if (j >= 0 && j < long(s.bins)) wsum += float(width + 1 - std::abs(d));
      }
      s.local_norm[k] = 1.0f / wsum;
    }
  }
  s.floor_buf.assign(s.bins, 0.0f);
  for (auto [track, alpha, bias] : {std::tuple{&s.slow, s.power_smooth, kSlowMinBias},
                                    std::tuple{&s.quick, s.min_smooth, kQuickMinBias}}) {
    track->alpha = alpha;
    track->bias = bias;
    track->smoothed.assign(s.bins, 0.0f);
    track->current.assign(s.bins, INFINITY);
    track->past_least.assign(s.bins, INFINITY);
    track->past.assign(kSubWindows - 1, std::vector<float>(s.bins, INFINITY));
  }
  s.local.assign(s.bins, 0.0f);
  s.smooth_prev.assign(s.bins, 1.0f);
  s.scratch.assign(s.bins, 0.0f);
  // The history starts as silence passed unchanged, so the first real frames need no special case.
  s.spectra.assign(kLookahead + 1, std::vector<std::complex<float>>(s.bins));
  s.gains.assign(2 * kLookahead + 1, std::vector<float>(s.bins, 1.0f));
}

Enhancer::~Enhancer() = default;

std::size_t Enhancer::hop() const { return s_->h; }

std::size_t Enhancer::prime_length() const { return std::size_t(std::lround(kPrimeSeconds * s_->sample_rate)); }

void Enhancer::prime(const float* in, std::size_t count) {
  State& s = *s_;
  count = std::min(count, prime_length());
  if (s.bypass || s.frames > 0 || count < s.n + std::size_t(kInitFrames) * s.h) return;
  std::vector<std::vector<float>> columns(s.bins);
  for (std::size_t start = 0; start + s.n <= count; start += s.h) {
    for (std::size_t i = 0; i < s.n; ++i) s.time[i] = in[start + i] * s.window[i];
    fftwf_execute(s.forward);
    for (std::size_t k = 0; k < s.bins; ++k)
      columns[k].push_back(s.freq[k][0] * s.freq[k][0] + s.freq[k][1] * s.freq[k][1]);
  }
  const std::size_t count_frames = columns[0].size();
  std::vector<float> energy(count_frames, 0.0f);
  for (std::size_t k = 0; k < s.bins; ++k)
    for (std::size_t f = 0; f < count_frames; ++f) energy[f] += columns[k][f];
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
  const bool speech_start = loudest > kSpeechSpread * quietest && run_sum > kRunSpread * quietest * float(run_frames);
  const bool pause = quietest < kPauseRatio * opening || speech_start;
  const float scale = speech_start ? kSpeechStartSeed : 1.0f;
  for (std::size_t k = 0; k < s.bins; ++k) {
    float sum = 0.0f;
    std::size_t used = 0;
    for (std::size_t f = 0; f < count_frames; ++f) {
      if (pause ? energy[f] <= 2.0f * quietest : in_run(f)) {
        sum += columns[k][f];
        ++used;
      }
    }
    s.noise[k] = scale * sum / float(used);
  }
  s.primed = true;
}
std::size_t Enhancer::latency() const { return s_->n - s_->h + kLookahead * s_->h; }

void Enhancer::process(const float* in, std::size_t count, std::vector<float>& out) {
  State& s = *s_;
  while (count > 0) {
    std::size_t take = std::min(count, s.h - s.pending);
    std::copy(in, in + take, s.in_buf.begin() + std::ptrdiff_t(s.n - s.h + s.pending));
    s.pending += take;
    in += take;
    count -= take;
    if (s.pending < s.h) break;
    s.frame();
    out.insert(out.end(), s.out_acc.begin(), s.out_acc.begin() + std::ptrdiff_t(s.h));
    std::copy(s.out_acc.begin() + std::ptrdiff_t(s.h), s.out_acc.end(), s.out_acc.begin());
    std::fill(s.out_acc.end() - std::ptrdiff_t(s.h), s.out_acc.end(), 0.0f);
    std::copy(s.in_buf.begin() + std::ptrdiff_t(s.h), s.in_buf.end(), s.in_buf.begin());
    s.pending = 0;
  }
}

// The gain of the newest frame (in `freq`) before smoothing, updating the estimator state. Each
// step is its own loop over the bins with no branch inside, so that it runs in vector registers.
void Enhancer::State::raw_gain(std::vector<float>& g_out) {
  constexpr float kTiny = 1e-20f;

  const float h1_ratio = xi_h1 / (1.0f + xi_h1);
  const float h1_scale = 1.0f + xi_h1;
  const float q_fixed = std::clamp(t.absence_prior, 0.0f, 0.99f);
  if (t.adaptive_absence) absence_from_snr();
  const float log_absent = std::log(std::max(absent_gain, 1e-6f));
  const std::size_t nb = bins;
  const int width = std::max(0, t.tracker_smooth_bins);
  const std::size_t w = std::size_t(width);

  float* __restrict pw = power.data();
  float* __restrict nz = noise.data();
  const float* __restrict fr = &freq[0][0];
  for (std::size_t k = 0; k < nb; ++k) pw[k] = fr[2 * k] * fr[2 * k] + fr[2 * k + 1] * fr[2 * k + 1];

  // The tracker judges presence on the SNR averaged over neighbouring bins (weights falling
  // linearly with the distance): weak speech bins then read as speech more reliably and leak less
  // into the noise estimate. `ratio` holds `width` zeros on either side.
  float* __restrict rt = ratio.data();
  for (std::size_t k = 0; k < nb; ++k) rt[w + k] = pw[k] / std::max(nz[k], kTiny);
  float* __restrict lc = local.data();
  std::fill(lc, lc + nb, 0.0f);
  for (int d = -width; d <= width; ++d) {
    const float wd = float(width + 1 - std::abs(d));
    const float* __restrict src = rt + std::ptrdiff_t(w) + d;
    for (std::size_t k = 0; k < nb; ++k) lc[k] += wd * src[k];
  }
  const float* __restrict inv_w = local_norm.data();
  for (std::size_t k = 0; k < nb; ++k) lc[k] *= inv_w[k];

  if (frames < kInitFrames && !primed) {
    // Noise power: seeded by the mean of the first frames (the very first one is half padding).
    if (frames == 0) {
      for (std::size_t k = 0; k < nb; ++k) nz[k] = 2.0f * pw[k];
    } else {
      const float step = 1.0f / float(frames + 1);
      for (std::size_t k = 0; k < nb; ++k) nz[k] += (pw[k] - nz[k]) * step;
    }
  } else {
    // Then tracked with the speech-presence probability, so that it follows changes and recovers
    // after speech without a fixed window.
    float* __restrict spp = spp_avg.data();
    for (std::size_t k = 0; k < nb; ++k) {
      float ph1 = 1.0f / (1.0f + h1_scale * fast_exp(std::max(-lc[k] * h1_ratio, -80.0f)));
      spp[k] = sa * spp[k] + (1.0f - sa) * ph1;
      ph1 = spp[k] > 0.99f ? std::min(ph1, kLastingPresenceCap) : ph1;
      const float expected = (1.0f - ph1) * pw[k] + ph1 * nz[k];
      nz[k] = na * nz[k] + (1.0f - na) * expected;
    }
  }
  // The minimum-statistics floor under the estimate, once its window has filled.
  const bool floor_ready = frames >= long(sub_window_frames) * kSubWindows;
  float* __restrict fl = floor_buf.data();
  std::fill(fl, fl + nb, INFINITY);
  for (MinTrack* m : {&slow, &quick}) {
    float* __restrict sm = m->smoothed.data();
    float* __restrict cur = m->current.data();
    const float* __restrict least = m->past_least.data();
    const float alpha = frames == 0 ? 0.0f : m->alpha, bias = m->bias;
    for (std::size_t k = 0; k < nb; ++k) {
      sm[k] = alpha * sm[k] + (1.0f - alpha) * pw[k];
      cur[k] = std::min(cur[k], sm[k]);
      fl[k] = std::min(fl[k], bias * std::min(cur[k], least[k]));
    }
  }
  if (floor_ready)
    for (std::size_t k = 0; k < nb; ++k) nz[k] = std::max(nz[k], fl[k]);

  // Log-spectral amplitude gain with the decision-directed a-priori SNR, mixed in the log domain
  // with the absent-speech gain by the presence probability.
  float* __restrict pc = prev_clean.data();
  float* __restrict xp = xi_prev.data();
  const float* __restrict ab = absence.data();
  float* __restrict g = g_out.data();
  float* __restrict post = lc;  // the averaged SNR is no longer needed: it holds v from here
  cepstral_snr();
  lsa_gain(pw, nz, xi_cepstral.data(), pc, xp, post, g, nb, dd, xi_min);
  for (std::size_t k = 0; k < nb; ++k) {
    // `absence` stays zero unless it is adaptive.
    const float q = std::max(q_fixed, ab[k]);
    const float q_ratio = q / (1.0f - q);
    const float presence = 1.0f / (1.0f + q_ratio * (1.0f + xp[k]) * fast_exp(std::max(-post[k], -80.0f)));
    const float lg = presence * fast_log(std::max(g[k], 1e-6f)) + (1.0f - presence) * log_absent;
    g[k] = fast_exp(lg);
  }
  // Where speech clearly dominates, the estimate's gain still sits a few tenths of a dB below one
  // (most in the low bands, where a voice's harmonics keep the noise estimate up): clean speech
  // loses more by it than the little noise there that it removes. It rises to one with the
  // a-priori SNR, as far as the region around the bin holds speech (`absence`), so that a lone
  // noise peak is not let through whole as a musical tone.
  {
    const float top = db_to_power(t.transparent_db);
    const float span = std::max(t.transparent_span_db, 0.1f);
    const float per_ln = 10.0f / std::numbers::ln10_v<float> / span;
    const float region = 1.0f / (1.0f - q_fixed);
    float* __restrict sr = speech_region.data();
    for (std::size_t k = 0; k < nb; ++k) {
      const float rise = std::clamp(1.0f + per_ln * fast_log(std::max(xp[k], 1e-10f) / top), 0.0f, 1.0f);
      sr[k] = std::clamp((1.0f - std::max(q_fixed, ab[k])) * region, 0.0f, 1.0f);
      g[k] += rise * sr[k] * (1.0f - g[k]);
    }
  }
  ++frames;
  if (frames % sub_window_frames == 0) {
    for (MinTrack* m : {&slow, &quick}) {
      std::rotate(m->past.begin(), m->past.begin() + 1, m->past.end());
      m->past.back().swap(m->current);
      std::fill(m->current.begin(), m->current.end(), INFINITY);
      m->past_least = m->past[0];
      for (std::size_t i = 1; i < m->past.size(); ++i)
        for (std::size_t k = 0; k < bins; ++k) m->past_least[k] = std::min(m->past_least[k], m->past[i][k]);
    }
  }
}

// A-priori probability of speech absence per bin from the recursively averaged a-priori SNR of
// the previous frame, looked at over a few bins (local) and a wide band (global): a bin is taken
// as speech only when both its neighbourhood and its region carry speech-like SNR.
void Enhancer::State::absence_from_snr() {
  const float lo = std::log(db_to_power(-10.0f)), hi = std::log(db_to_power(-5.0f));
  const float span = 1.0f / (hi - lo);
  float* __restrict z = zeta.data();
  const float* __restrict xp = xi_prev.data();
  for (std::size_t k = 0; k < bins; ++k) z[k] = zeta_smooth * z[k] + (1.0f - zeta_smooth) * xp[k];
  prefix[0] = 0.0;
  for (std::size_t k = 0; k < bins; ++k) prefix[k + 1] = prefix[k] + double(z[k]);
  // The wide means are kept in `absence` until the result replaces them.
  float* __restrict narrow = scratch.data();
  float* __restrict wide = absence.data();
  auto mean = [&](std::size_t k, std::size_t half) {
    std::size_t a = k >= half ? k - half : 0, b = std::min(bins, k + half + 1);
    return float((prefix[b] - prefix[a]) / double(b - a));
  };
  for (std::size_t k = 0; k < bins; ++k) {
    narrow[k] = mean(k, 1);
    wide[k] = mean(k, 15);
  }
  auto presence_of = [&](float m) {
    return std::clamp((fast_log(std::max(m, 1e-10f)) - lo) * span, 0.0f, 1.0f);
  };
  for (std::size_t k = 0; k < bins; ++k)
    wide[k] = std::min(0.95f, 1.0f - presence_of(narrow[k]) * presence_of(wide[k]));
}

// The cepstrally smoothed a-priori SNR of the newest frame into `xi_cepstral` (see
// kCepstralFloor). `freq` and `time` are free here, so the frame's own transforms serve: the
// inverse takes the log spectrum to the cepstrum, the forward brings the smoothed one back.
void Enhancer::State::cepstral_snr() {
  for (std::size_t k = 0; k < bins; ++k) {
    const float nk = std::max(noise[k], 1e-20f);
    freq[k][0] = fast_log(std::max(power[k] - nk, kCepstralFloor * nk));
    freq[k][1] = 0.0f;
  }
  fftwf_execute(inverse);
  const float inv_n = 1.0f / float(n);
  const std::size_t half = n / 2;
  const std::size_t env_end = std::size_t(kEnvelopeSeconds * float(sample_rate));
  const std::size_t pitch_from = std::size_t(sample_rate / 500), pitch_to = std::min<std::size_t>(std::size_t(sample_rate / 70), half);
  const std::size_t pitch_half = std::max<std::size_t>(1, std::size_t(std::lround(kPitchHalfWidthSeconds * float(sample_rate))));
  std::size_t pitch = 0;
  float peak = kPitchPeak * float(n);  // the transform leaves the cepstrum n times too large
  for (std::size_t q = pitch_from; q <= pitch_to; ++q)
    if (time[q] > peak) peak = time[q], pitch = q;
  for (std::size_t q = 0; q <= half; ++q) {
    const bool at_pitch = pitch > 0 && q + pitch_half >= pitch && q <= pitch + pitch_half;
    const float target = q < env_end || at_pitch ? cep_fast : cep_slow;
    cep_alpha[q] = cepstrum_started ? cep_alpha_smooth * cep_alpha[q] + (1.0f - cep_alpha_smooth) * target : target;
  }
  for (std::size_t q = 0; q < n; ++q) {
    const float c = time[q] * inv_n;
    const float a = cep_alpha[q <= half ? q : n - q];
    cepstrum[q] = cepstrum_started ? a * cepstrum[q] + (1.0f - a) * c : c;
    time[q] = cepstrum[q];
  }
  cepstrum_started = true;
  fftwf_execute(forward);
  for (std::size_t k = 0; k < bins; ++k)
    xi_cepstral[k] = fast_exp(freq[k][0] + kEulerGamma) / std::max(noise[k], 1e-20f);
}

void Enhancer::State::frame() {
  for (std::size_t i = 0; i < n; ++i) time[i] = in_buf[i] * window[i];
  fftwf_execute(forward);

  const std::size_t L = kLookahead;
  // Shift histories: the newest spectrum and gain go last.
  std::rotate(spectra.begin(), spectra.begin() + 1, spectra.end());
  std::rotate(gains.begin(), gains.begin() + 1, gains.end());
  auto& newest = spectra.back();
  for (std::size_t k = 0; k < bins; ++k) newest[k] = {freq[k][0], freq[k][1]};
  auto& g_new = gains.back();
  if (bypass) {
    std::fill(g_new.begin(), g_new.end(), 1.0f);
  } else {
    raw_gain(g_new);
  }

  // Gain of the frame L back: the median over its neighbours in time removes the isolated
  // one-frame peaks that are heard as musical noise; a short smoothing across frequency and a
  // limited fall rate take off the rest.
  std::vector<float>& g = scratch;
  std::vector<float>& median = floor_buf;
  {
    const float* __restrict a = gains[L - 1].data();
    const float* __restrict b = gains[L].data();
    const float* __restrict c = gains[L + 1].data();
    float* __restrict m = median.data();
    for (std::size_t k = 0; k < bins; ++k)
      m[k] = std::max(std::min(a[k], b[k]), std::min(std::max(a[k], b[k]), c[k]));
    // The region is the newest frame's, a frame ahead: speech regions outlast a frame.
    const float* __restrict sr = speech_region.data();
    for (std::size_t k = 0; k < bins; ++k) m[k] += kMedianGiveBack * sr[k] * std::max(b[k] - m[k], 0.0f);
  }
  if (bypass) {
    g = median;
  } else {
    const float* __restrict m = median.data();
    float* __restrict out = g.data();
    float* __restrict last = smooth_prev.data();
    out[0] = m[0];
    out[bins - 1] = m[bins - 1];
    const float* __restrict sr = speech_region.data();
    for (std::size_t k = 1; k + 1 < bins; ++k) {
      const float smoothed = 0.25f * m[k - 1] + 0.5f * m[k] + 0.25f * m[k + 1];
      out[k] = smoothed + sr[k] * std::max(m[k] - smoothed, 0.0f);
    }
    for (std::size_t k = 0; k < bins; ++k) {
      const float lo = std::min(last[k] * release, 1.0f);
      out[k] = std::max(std::max(out[k], lo), floor_gain);
      last[k] = out[k];
    }
  }

  const auto& y = spectra[0];
  // sqrt-Hann analysis and synthesis add up to 1 at 50% overlap and to 2 at 75%.
  const float scale = 2.0f / float(overlap) / float(n);
  for (std::size_t k = 0; k < bins; ++k) {
    freq[k][0] = y[k].real() * g[k] * scale;
    freq[k][1] = y[k].imag() * g[k] * scale;
  }
  fftwf_execute(inverse);
  for (std::size_t i = 0; i < n; ++i) out_acc[i] += time[i] * window[i];
}

std::vector<float> enhance(const std::vector<float>& in, int sample_rate, float atten_db,
                           bool compensate_delay, const EnhancerTuning& tuning) {
  Enhancer e(sample_rate, atten_db, tuning);
  e.prime(in.data(), in.size());
  std::vector<float> out;
  out.reserve(in.size() + e.latency() + 2 * e.hop());
  e.process(in.data(), in.size(), out);
  std::size_t skip = compensate_delay ? e.latency() : 0;
  std::vector<float> zeros(e.latency() + e.hop(), 0.0f);
  e.process(zeros.data(), zeros.size(), out);
  std::vector<float> result(in.size(), 0.0f);
  for (std::size_t i = 0; i < in.size() && skip + i < out.size(); ++i) result[i] = out[skip + i];
  return result;
}

}  // namespace velq::denoise
