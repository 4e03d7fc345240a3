#pragma once
// The short-time Fourier transform of the remover: a sqrt-Hann window (analysis and synthesis
// together add up to a constant at 50% and 75% overlap) and one real FFT pair whose buffers the
// stages share: a frame is analysed into `freq`, and the cepstral smoothing borrows both buffers
// while they are free.
#include <cstddef>
#include <vector>

#include <fftw3.h>

namespace velq::denoise {

// The frame length nearest to frame_ms that divides by 4 (so the hop is exact) and has only the
// factors 2, 3 and 5 (so the FFT stays fast at any sample rate).
std::size_t frame_length(int sample_rate, float frame_ms);

class Stft {
 public:
  explicit Stft(std::size_t n);
  ~Stft();
  Stft(const Stft&) = delete;
  Stft& operator=(const Stft&) = delete;

  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }
  const std::vector<float>& window() const { return window_; }

  // The time-domain buffer (size()) and the spectrum (bins()) the transforms work on.
  float* time() { return time_; }
  fftwf_complex* freq() { return freq_; }

  // Windows n samples into time() and transforms them into freq().
  void analyse(const float* in);
  void forward();  // time() -> freq()
  void inverse();  // freq() -> time(), unnormalised (n times too large)

 private:
  std::size_t n_;
  std::vector<float> window_;
  float* time_ = nullptr;
  fftwf_complex* freq_ = nullptr;
  fftwf_plan forward_ = nullptr, inverse_ = nullptr;
};

}  // namespace velq::denoise
