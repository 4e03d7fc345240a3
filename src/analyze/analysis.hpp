#pragma once
// The sound picture of one file: a peak per time step for the waveform and 128 decibel bands per
// step for the spectrogram, computed from mono 16 kHz float samples as they stream in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "text/result.hpp"

namespace velq {

inline constexpr std::uint64_t kSampleRate = 16000;
inline constexpr std::uint64_t kTargetSteps = 1600;
inline constexpr std::uint64_t kMinHop = 128;
inline constexpr std::size_t kFftSize = 512;
inline constexpr std::size_t kSpectrumBins = 128;
inline constexpr float kDbRange = 80.0f;
inline constexpr float kMagnitudeFloor = 1e-9f;
inline constexpr std::size_t kReadChunk = 65536;

// Steps one analysis may take. Only a file that decodes to vastly more than its probed length can
// get near it (1600 steps is the norm); beyond it the answer (about 1 kB per step across values,
// bytes, text and JSON) could no longer be held sensibly, so the analysis fails instead.
inline constexpr std::size_t kMaxSteps = std::size_t{1} << 20;
inline constexpr const char* kTooLargeText = "The analysis of this file is too large to hold in memory";

struct Analysis {
  double duration = 0;
  std::uint64_t steps = 0;
  std::uint64_t bins = kSpectrumBins;
  double step_seconds = 0;
  std::string spectrogram;  // base64 of steps x bins bytes, step-major, lowest band first
  std::vector<float> peaks;
};

// Time resolution chosen from the probed length, so that a file gives about 1600 steps.
struct StepPlan {
  std::uint64_t expected = 0;  // samples the probe promises
  std::uint64_t hop = kMinHop;  // samples one step advances and its peak covers
  std::uint64_t block = kFftSize;  // samples buffered before a step is taken mid-stream
};
StepPlan plan_steps(double duration_seconds);

// Periodic Hann window, computed in single precision: w[0] = 0, w[256] = 1.
const std::array<float, kFftSize>& hann_window();

// Decibel value to byte: 255 at max_db, 0 at 80 dB or more below it, truncated in between.
std::vector<std::uint8_t> spectrogram_to_bytes(const std::vector<float>& values, float max_db);


// The largest value, skipping NaN; the lowest finite float when there is none.
float max_db_of(const std::vector<float>& values);

// Consumes the decoder's byte stream (little-endian f32 samples, split anywhere) and takes the
// steps as soon as enough samples are buffered, so only about one block is held at a time.
class SpectrumAccumulator {
 public:
  explicit SpectrumAccumulator(const StepPlan& plan, std::size_t max_steps = kMaxSteps);
  ~SpectrumAccumulator();
  SpectrumAccumulator(const SpectrumAccumulator&) = delete;
  SpectrumAccumulator& operator=(const SpectrumAccumulator&) = delete;

  void feed(const std::uint8_t* data, std::size_t size);
  // Drops a trailing partial sample and takes the last, shorter step on what remains.
  void finish();
  // More steps were due than max_steps allows; feeding stops taking steps.
  bool overflowed() const { return overflowed_; }

  const std::vector<float>& values() const { return values_; }
  const std::vector<float>& peaks() const { return peaks_; }
  std::vector<float> take_peaks() { return std::move(peaks_); }

 private:
  void take_steps();
  void step(const float* x, std::size_t available);

  std::size_t hop_;
  std::size_t block_;
  std::size_t max_steps_;
  bool overflowed_ = false;
  std::uint8_t carry_[4] = {};
  std::size_t carry_len_ = 0;
  // Decoded samples not yet consumed; [start_, size) is live. Grown without zero-filling: every
  // new sample is written by the copy that follows at once.
  template <class T>
  struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = UninitAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
      ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
  };
  std::vector<float, UninitAllocator<float>> samples_;
  std::size_t start_ = 0;
  float* fft_ = nullptr;        // 512 complex values, interleaved
  void* plan_handle_ = nullptr;
  std::vector<float> values_;
  std::vector<float> peaks_;
};

// Scales the values to bytes over the file's loudest value and packs them with the peaks.
Analysis make_analysis(double duration, const StepPlan& plan, SpectrumAccumulator& acc);

// {"duration":…,"steps":…,"bins":128,"step_seconds":…,"spectrogram":"…","peaks":[…]}
std::string analysis_json(const Analysis& a);

}  // namespace velq
