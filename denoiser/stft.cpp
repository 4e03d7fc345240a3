/*
 * Builds the windowed real FFT used for each frame and picks frame lengths the FFT handles well.
 * frame_length searches outward from the requested length. Stft allocates FFTW's buffers and
 * builds both plans under one shared lock. analyse windows a frame into time() and runs the
 * forward plan, which writes its output to freq().
 */
#include "stft.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace velq::denoise {

namespace {

// Divides out every factor 2, 3 and 5, so only a number built from these alone ends at 1; for
// example 960 = 2^6 * 3 * 5. n must be nonzero, or the loop never ends.
bool fft_friendly(std::size_t n) {
  for (std::size_t f : {2, 3, 5})
    while (n % f == 0) n /= f;
  return n == 1;
}

// FFTW's planner is not thread-safe; enhancers may be built on several threads at once.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::size_t frame_length(int sample_rate, float frame_ms) {
  std::size_t target = std::max<std::size_t>(16, std::size_t(std::lround(sample_rate * frame_ms / 1000.0)));
  for (std::size_t d = 0;; ++d) {
    // Tries one step above and then one step below the target at each distance. The lower
    // candidate bottoms out at 4, which passes both tests, so the search always ends.
    for (std::size_t n : {target + d, target - std::min(d, target - 4)})
      if (n % 4 == 0 && fft_friendly(n)) return n;
  }
}

Stft::Stft(std::size_t n) : n_(n), window_(n) {
  for (std::size_t i = 0; i < n_; ++i)
    window_[i] = float(std::sqrt(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n_))));
  time_ = fftwf_alloc_real(n_);
  freq_ = fftwf_alloc_complex(bins());
  std::lock_guard lock(planner_mutex());
  forward_ = fftwf_plan_dft_r2c_1d(int(n_), time_, freq_, FFTW_ESTIMATE);
  inverse_ = fftwf_plan_dft_c2r_1d(int(n_), freq_, time_, FFTW_ESTIMATE);
}

Stft::~Stft() {
  std::lock_guard lock(planner_mutex());
  if (forward_) fftwf_destroy_plan(forward_);
  if (inverse_) fftwf_destroy_plan(inverse_);
  if (time_) fftwf_free(time_);
  if (freq_) fftwf_free(freq_);
}

void Stft::analyse(const float* in) {
  for (std::size_t i = 0; i < n_; ++i) time_[i] = in[i] * window_[i];
  fftwf_execute(forward_);
}

void Stft::forward() { fftwf_execute(forward_); }
void Stft::inverse() { fftwf_execute(inverse_); }

}  // namespace velq::denoise
