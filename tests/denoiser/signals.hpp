#pragma once
// Test signals for the noise remover: speech-like harmonic bursts, noises, and measures.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace velq::test {

constexpr int kRate = 48000;

// Voiced-speech stand-in: a harmonic complex with a gliding pitch, switched on and off in
// syllable-sized bursts (250 ms on, 200 ms off) after a noise-only lead-in.
inline std::vector<float> harmonic_bursts(double seconds, double lead_in = 1.0, float level = 0.1f) {
  std::size_t n = std::size_t(seconds * kRate);
  std::vector<float> x(n, 0.0f);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double t = double(i) / kRate;
    if (t < lead_in) continue;
    double u = std::fmod(t - lead_in, 0.45);
    if (u > 0.25) continue;
    double env = std::sin(std::numbers::pi * u / 0.25);
    double f0 = 140.0 + 30.0 * std::sin(2 * std::numbers::pi * 0.7 * t);
    phase += 2 * std::numbers::pi * f0 / kRate;
    double s = 0;
    for (int h = 1; h <= 12; ++h) s += std::sin(h * phase) / h;
    x[i] = float(level * env * s);
  }
  return x;
}

// A steady voice: syllables (350 ms on, 150 ms off, from the first sample) at one fixed pitch,
// harmonics falling 6 dB per octave, so each harmonic comes back to the same bin all the time.
inline std::vector<float> steady_voice(double seconds, double f0, float level = 0.1f) {
  std::size_t n = std::size_t(seconds * kRate);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    double t = double(i) / kRate;
    double u = std::fmod(t, 0.5);
    if (u > 0.35) continue;
    double env = std::sin(std::numbers::pi * u / 0.35);
    double s = 0;
    for (int h = 1; h * f0 < 4000.0; ++h) s += std::sin(2 * std::numbers::pi * h * f0 * t + h) / h;
    x[i] = float(level * env * s);
  }
  return x;
}

// A voice that starts with the first sample and never pauses: a harmonic complex with a gliding
// pitch whose level swings between -30 dB and 0 dB in syllables of 0.3 s, so even its quietest
// moments are speech.
inline std::vector<float> unbroken_voice(double seconds, float level = 0.1f) {
  std::size_t n = std::size_t(seconds * kRate);
  std::vector<float> x(n);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double t = double(i) / kRate;
    double env = 0.03 + 0.97 * std::pow(std::sin(std::numbers::pi * t / 0.3), 2);
    phase += 2 * std::numbers::pi * (130.0 + 20.0 * std::sin(2 * std::numbers::pi * 0.4 * t)) / kRate;
    double s = 0;
    for (int h = 1; h <= 20; ++h) s += std::sin(h * phase) / h;
    x[i] = float(level * env * s);
  }
  return x;
}

// Level in dB of the component of x at frequency f between two sample positions.
inline double tone_db(const std::vector<float>& x, double f, std::size_t from, std::size_t to) {
  double re = 0, im = 0;
  for (std::size_t i = from; i < to && i < x.size(); ++i) {
    double w = 2 * std::numbers::pi * f * double(i) / kRate;
    re += x[i] * std::cos(w);
    im += x[i] * std::sin(w);
  }
  return 10 * std::log10((re * re + im * im) / double(to - from) + 1e-30);
}

inline std::vector<float> white_noise(std::size_t n, float rms, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, rms);
  std::vector<float> x(n);
  for (auto& v : x) v = d(rng);
  return x;
}

// Mains hum: 50 Hz with falling harmonics.
inline std::vector<float> hum(std::size_t n, float amplitude) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0;
    for (int h = 1; h <= 8; ++h) s += std::sin(2 * std::numbers::pi * 50.0 * h * double(i) / kRate) / h;
    x[i] = float(amplitude * s);
  }
  return x;
}

inline std::vector<float> add(std::vector<float> a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += b[i];
  return a;
}

inline double energy(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  double e = 0;
  for (std::size_t i = from; i < x.size() && i < to; ++i) e += double(x[i]) * x[i];
  return e;
}

// SNR of `estimate` against `clean` in dB (no scaling: the remover must keep the speech level).
inline double snr_db(const std::vector<float>& clean, const std::vector<float>& estimate) {
  double err = 0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    double d = double(estimate[i]) - clean[i];
    err += d * d;
  }
  return 10 * std::log10(energy(clean) / err);
}

// Lag (in samples, within +-max_lag) at which `b` correlates best with `a`.
inline long best_lag(const std::vector<float>& a, const std::vector<float>& b, long max_lag) {
  long best = 0;
  double best_c = -1e300;
  for (long lag = -max_lag; lag <= max_lag; ++lag) {
    double c = 0;
    for (long i = std::max(0L, -lag); i < long(a.size()) && i + lag < long(b.size()); ++i)
      c += double(a[std::size_t(i)]) * b[std::size_t(i + lag)];
    if (c > best_c) {
      best_c = c;
      best = lag;
    }
  }
  return best;
}

}  // namespace velq::test
