#include "enhancer.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "cepstral_snr.hpp"
#include "fast_math.hpp"
#include "gain.hpp"
#include "gain_smoothing.hpp"
#include "noise_tracker.hpp"
#include "speech_presence.hpp"
#include "stft.hpp"

namespace velq::denoise {

namespace {

// Frames of look-ahead: the gain of a frame is smoothed with the gain of the frame after it.
constexpr std::size_t kLookahead = 1;
// prime() looks at the opening second.
constexpr double kPrimeSeconds = 1.0;
// The cepstral smoothing's alphas, per 20 ms: fast for the envelope and the pitch, slow for the
// rest, and how slowly a quefrency's alpha changes between the two.
constexpr float kCepstralFast = 0.26f;
constexpr float kCepstralSlow = 0.916f;
constexpr float kCepstralAlphaSmooth = 0.967f;

// The settings of each stage from the tuning, with the smoothing constants, which are given for a
// 20 ms hop, scaled to the actual hop.
struct Setup {
  std::size_t n, overlap, hop, bins;
  bool bypass;
  float floor_gain, absent_gain;
  float dd_weight, release, absence_snr_alpha;
  float cepstral_fast, cepstral_slow, cepstral_alpha_smooth;
  NoiseTrackerSettings tracker;

  Setup(int sample_rate, float atten_db, const EnhancerTuning& t) {
    n = frame_length(sample_rate, t.frame_ms);
    overlap = t.overlap == 4 ? 4 : 2;
    hop = n / overlap;
    bins = n / 2 + 1;
    const double hop_ratio = double(hop) / sample_rate / 0.02;
    auto per_hop = [&](float a) { return float(std::pow(double(a), hop_ratio)); };
    dd_weight = per_hop(t.dd_alpha);
    release = per_hop(t.gain_smooth_release);
    absence_snr_alpha = per_hop(0.7f);
    cepstral_fast = per_hop(kCepstralFast);
    cepstral_slow = per_hop(kCepstralSlow);
    cepstral_alpha_smooth = per_hop(kCepstralAlphaSmooth);
    tracker.bins = bins;
    tracker.smooth_bins = t.tracker_smooth_bins;
    tracker.sub_window_frames = std::max(1, int(std::lround(0.3 * sample_rate / double(hop))));
    tracker.noise_alpha = per_hop(t.noise_alpha);
    tracker.crowd_noise_alpha = per_hop(t.crowd_noise_alpha);
    tracker.crowd_gone_frames = std::max(1L, std::lround(kCrowdGoneSeconds * sample_rate / double(hop)));
    tracker.presence_alpha = per_hop(t.spp_alpha);
    tracker.slow_alpha = per_hop(0.9f);
    tracker.quick_alpha = per_hop(0.5f);
    tracker.xi_h1 = db_to_power(t.xi_h1_db);
    tracker.voice_lo_bin = std::size_t(std::lround(80.0 * double(n) / sample_rate));
    tracker.voice_hi_bin = std::min(bins - 1, std::size_t(std::lround(1500.0 * double(n) / sample_rate)));
    if (!(atten_db > 0.0f)) atten_db = 0.0f;
    bypass = atten_db <= 0.0f;
    floor_gain = atten_db >= 100.0f ? 0.0f : std::pow(10.0f, -atten_db / 20.0f);
    absent_gain = std::max(floor_gain, std::pow(10.0f, t.presence_min_db / 20.0f));
  }
};

}  // namespace

struct Enhancer::State {
  explicit State(const Setup& setup, int sample_rate, const EnhancerTuning& tuning)
      : sample_rate(sample_rate), n(setup.n), hop(setup.hop), bins(setup.bins), overlap(setup.overlap),
        bypass(setup.bypass), adaptive_absence(tuning.adaptive_absence), stft(n),
        tracker(setup.tracker), absence(bins, setup.absence_snr_alpha),
        cepstral(n, sample_rate, setup.cepstral_fast, setup.cepstral_slow, setup.cepstral_alpha_smooth),
        gain(bins, tuning, setup.dd_weight, setup.absent_gain),
        smoother(bins, setup.release, setup.floor_gain),
        in_buf(n, 0.0f), out_acc(n, 0.0f), power(bins, 0.0f), final_gain(bins, 0.0f),
        // The history starts as silence passed unchanged, so the first real frames need no special case.
        spectra(kLookahead + 1, std::vector<std::complex<float>>(bins)),
        gains(2 * kLookahead + 1, std::vector<float>(bins, 1.0f)) {}

  int sample_rate;
  std::size_t n, hop, bins, overlap;
  bool bypass;  // no attenuation allowed: the signal passes unchanged
  bool adaptive_absence;

  Stft stft;
  NoiseTracker tracker;
  SpeechAbsence absence;
  CepstralSnr cepstral;
  SpectralGain gain;
  GainSmoother smoother;

  std::vector<float> in_buf;   // the last n input samples
  std::size_t pending = 0;     // input samples gathered since the last frame
  std::vector<float> out_acc;  // overlap-add accumulator
  std::vector<float> power;    // the newest frame's power spectrum
  std::vector<float> final_gain;
  // Look-ahead: spectra and raw gains of the last frames, newest last.
  std::vector<std::vector<std::complex<float>>> spectra;
  std::vector<std::vector<float>> gains;

  void frame();
  void raw_gain(std::vector<float>& g);
  void synthesise(const std::vector<std::complex<float>>& spectrum, const std::vector<float>& g);
};

Enhancer::Enhancer(int sample_rate, float atten_db, const EnhancerTuning& tuning)
    : s_(std::make_unique<State>(Setup(sample_rate, atten_db, tuning), sample_rate, tuning)) {}

Enhancer::~Enhancer() = default;

std::size_t Enhancer::hop() const { return s_->hop; }

std::size_t Enhancer::prime_length() const { return std::size_t(std::lround(kPrimeSeconds * s_->sample_rate)); }

void Enhancer::prime(const float* in, std::size_t count) {
  State& s = *s_;
  count = std::min(count, prime_length());
  if (s.bypass || s.tracker.frames() > 0 || count < s.n + std::size_t(kInitFrames) * s.hop) return;
  std::vector<std::vector<float>> columns(s.bins);
  const fftwf_complex* freq = s.stft.freq();
  for (std::size_t start = 0; start + s.n <= count; start += s.hop) {
    s.stft.analyse(in + start);
    for (std::size_t k = 0; k < s.bins; ++k)
      columns[k].push_back(freq[k][0] * freq[k][0] + freq[k][1] * freq[k][1]);
  }
  s.tracker.prime_from(columns);
}

std::size_t Enhancer::latency() const { return s_->n - s_->hop + kLookahead * s_->hop; }

void Enhancer::process(const float* in, std::size_t count, std::vector<float>& out) {
  State& s = *s_;
  const std::size_t h = s.hop;
  while (count > 0) {
    std::size_t take = std::min(count, h - s.pending);
    std::copy(in, in + take, s.in_buf.begin() + std::ptrdiff_t(s.n - h + s.pending));
    s.pending += take;
    in += take;
    count -= take;
    if (s.pending < h) break;
    s.frame();
    out.insert(out.end(), s.out_acc.begin(), s.out_acc.begin() + std::ptrdiff_t(h));
    std::copy(s.out_acc.begin() + std::ptrdiff_t(h), s.out_acc.end(), s.out_acc.begin());
    std::fill(s.out_acc.end() - std::ptrdiff_t(h), s.out_acc.end(), 0.0f);
    std::copy(s.in_buf.begin() + std::ptrdiff_t(h), s.in_buf.end(), s.in_buf.begin());
    s.pending = 0;
  }
}

void Enhancer::State::frame() {
  stft.analyse(in_buf.data());
  const fftwf_complex* freq = stft.freq();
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
  // The gain of the frame kLookahead back, smoothed with its neighbours.
  const std::size_t L = kLookahead;
  smoother.smooth(gains[L - 1].data(), gains[L].data(), gains[L + 1].data(), gain.speech_region(), bypass,
                  final_gain);
  synthesise(spectra[0], final_gain);
}

// The gain of the newest frame (in the transform's spectrum) before smoothing, stage by stage.
void Enhancer::State::raw_gain(std::vector<float>& g) {
  // The a-priori absence probability comes from the previous frame's a-priori SNR.
  if (adaptive_absence) absence.update(gain.a_priori_snr());
  const fftwf_complex* freq = stft.freq();
  {
    float* __restrict pw = power.data();
    const float* __restrict fr = &freq[0][0];
    for (std::size_t k = 0; k < bins; ++k) pw[k] = fr[2 * k] * fr[2 * k] + fr[2 * k + 1] * fr[2 * k + 1];
  }
  tracker.update(power.data());
  cepstral.update(stft, power.data(), tracker.noise_psd());
  gain.set_crowd(tracker.crowd());
  gain.compute(power.data(), tracker.noise_psd(), cepstral.a_priori_snr(), absence.probability(), g.data());
}

void Enhancer::State::synthesise(const std::vector<std::complex<float>>& y, const std::vector<float>& g) {
  fftwf_complex* freq = stft.freq();
  // sqrt-Hann analysis and synthesis add up to 1 at 50% overlap and to 2 at 75%.
  const float scale = 2.0f / float(overlap) / float(n);
  for (std::size_t k = 0; k < bins; ++k) {
    freq[k][0] = y[k].real() * g[k] * scale;
    freq[k][1] = y[k].imag() * g[k] * scale;
  }
  stft.inverse();
  const float* time = stft.time();
  const std::vector<float>& window = stft.window();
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
