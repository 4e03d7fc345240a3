#include "analyze/analysis.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include <fftw3.h>

#include "text/base64.hpp"
#include "text/number.hpp"

namespace velq {
namespace {

// FFTW's planner keeps global state; only execution is safe to run from several threads at once.
std::mutex& fftw_planner_mutex() {
  static std::mutex m;
  return m;
}

// Room reserved up front for the sample buffer, whatever the probe promised: a damaged header can
// claim years of audio, and the buffer grows with the samples that really arrive anyway.
constexpr std::size_t kMaxSampleReserve = std::size_t{1} << 20;

std::size_t to_size(std::uint64_t v) {
  return v > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                     : static_cast<std::size_t>(v);
}

}  // namespace

StepPlan plan_steps(double duration_seconds) {
  StepPlan p;
  const double product = duration_seconds * static_cast<double>(kSampleRate);
  // 2^64 exactly; anything at or above it saturates, NaN and negatives give 0.
  constexpr double kTwo64 = 18446744073709551616.0;
  if (!(product > 0)) p.expected = 0;
  else if (product >= kTwo64) p.expected = std::numeric_limits<std::uint64_t>::max();
  else p.expected = static_cast<std::uint64_t>(product);
  const std::uint64_t q = p.expected / kTargetSteps;
  p.hop = std::max<std::uint64_t>(q, kMinHop);
  p.block = std::max<std::uint64_t>(q, kFftSize);
  return p;
}

const std::array<float, kFftSize>& hann_window() {
  static const std::array<float, kFftSize> w = [] {
    std::array<float, kFftSize> a{};
    for (std::size_t i = 0; i < kFftSize; ++i) {
      // Each operation rounded to single precision, in this order.
      const float scaled = static_cast<float>(i) * 6.2831855f;
      const float theta = scaled / 512.0f;
      const float c = std::cos(theta);
      const float half = 0.5f * c;
      a[i] = 0.5f - half;
    }
    return a;
  }();
  return w;
}

std::vector<std::uint8_t> spectrogram_to_bytes(const std::vector<float>& values, float max_db) {
  std::vector<std::uint8_t> out(values.size());
  const float floor_db = max_db - kDbRange;
  for (std::size_t i = 0; i < values.size(); ++i) {
    float t = (values[i] - floor_db) / kDbRange;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const float scaled = t * 255.0f;
    std::uint8_t b = 0;
    if (scaled == scaled) b = static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
    out[i] = b;
  }
  return out;
}

float max_db_of(const std::vector<float>& values) {
  float m = std::numeric_limits<float>::lowest();
  for (float v : values)
    if (v > m) m = v;  // NaN never compares greater
  return m;
}

SpectrumAccumulator::SpectrumAccumulator(const StepPlan& plan, std::size_t max_steps)
    : hop_(to_size(plan.hop)), block_(to_size(plan.block)), max_steps_(max_steps) {
  samples_.reserve(block_ >= kMaxSampleReserve / 2 ? kMaxSampleReserve : 2 * block_);
  values_.reserve(kTargetSteps * kSpectrumBins);
  peaks_.reserve(kTargetSteps);
  fft_ = static_cast<float*>(fftwf_malloc(sizeof(fftwf_complex) * kFftSize));
  if (!fft_) throw std::bad_alloc();
  std::memset(fft_, 0, sizeof(fftwf_complex) * kFftSize);
  {
    std::lock_guard lock(fftw_planner_mutex());
    auto* buf = reinterpret_cast<fftwf_complex*>(fft_);
    plan_handle_ = fftwf_plan_dft_1d(static_cast<int>(kFftSize), buf, buf, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  if (!plan_handle_) {
    fftwf_free(fft_);
    throw std::bad_alloc();
  }
}

SpectrumAccumulator::~SpectrumAccumulator() {
  {
    std::lock_guard lock(fftw_planner_mutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_handle_));
  }
  fftwf_free(fft_);
}

void SpectrumAccumulator::feed(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // Drop what the steps have consumed only when this read would not fit otherwise: the buffer
  // stays near one block without moving the live samples on every read.
  if (start_ > 0 && samples_.size() + (carry_len_ + size) / 4 > samples_.capacity()) {
    const std::size_t live = samples_.size() - start_;
    std::memmove(samples_.data(), samples_.data() + start_, live * sizeof(float));
    samples_.resize(live);
    start_ = 0;
  }
  // A sample split across two reads: complete it from the front of this one.
  if (carry_len_ > 0) {
    const std::size_t need = 4 - carry_len_;
    const std::size_t take = std::min(need, size);
    std::memcpy(carry_ + carry_len_, data, take);
    carry_len_ += take;
    data += take;
    size -= take;
    if (carry_len_ < 4) return;
    std::uint32_t bits = std::uint32_t{carry_[0]} | (std::uint32_t{carry_[1]} << 8) |
                         (std::uint32_t{carry_[2]} << 16) | (std::uint32_t{carry_[3]} << 24);
    samples_.push_back(std::bit_cast<float>(bits));
    carry_len_ = 0;
  }
  const std::size_t whole = size / 4;
  const std::size_t old = samples_.size();
  samples_.resize(old + whole);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(samples_.data() + old, data, whole * 4);
  } else {
    for (std::size_t i = 0; i < whole; ++i) {
      const std::uint8_t* p = data + 4 * i;
      const std::uint32_t bits = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                                 (std::uint32_t{p[3]} << 24);
      samples_[old + i] = std::bit_cast<float>(bits);
    }
  }
  carry_len_ = size - whole * 4;
  std::memcpy(carry_, data + whole * 4, carry_len_);
  take_steps();
}

void SpectrumAccumulator::take_steps() {
  while (samples_.size() - start_ >= block_) {
    if (peaks_.size() >= max_steps_) {
      overflowed_ = true;
      start_ = samples_.size();  // nothing more is kept
      return;
    }
    step(samples_.data() + start_, samples_.size() - start_);
    start_ += hop_;
  }
}

void SpectrumAccumulator::finish() {
  carry_len_ = 0;
  if (samples_.size() > start_ && !overflowed_) {
    if (peaks_.size() >= max_steps_) overflowed_ = true;
    else step(samples_.data() + start_, samples_.size() - start_);
  }
  samples_.clear();
  samples_.shrink_to_fit();
  start_ = 0;
}

void SpectrumAccumulator::step(const float* x, std::size_t available) {
  // Peak over the step's own stretch of samples, NaN skipped, capped at full scale. Eight lanes,
  // so that each comparison need not wait for the one before; the largest value is the same.
  const std::size_t span = std::min(available, hop_);
  constexpr std::size_t kLanes = 8;
  float lane[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= span; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      const float a = std::fabs(x[i + k]);
      lane[k] = a > lane[k] ? a : lane[k];
    }
  }
  for (; i < span; ++i) {
    const float a = std::fabs(x[i]);
    lane[0] = a > lane[0] ? a : lane[0];
  }
  float peak = 0.0f;
  for (float v : lane) peak = v > peak ? v : peak;
  peaks_.push_back(std::min(peak, 1.0f));

  const auto& w = hann_window();
  const std::size_t n = std::min(available, kFftSize);
  for (std::size_t i = 0; i < n; ++i) {
    fft_[2 * i] = x[i] * w[i];
    fft_[2 * i + 1] = 0.0f;
  }
  for (std::size_t i = n; i < kFftSize; ++i) {
    fft_[2 * i] = 0.0f;
    fft_[2 * i + 1] = 0.0f;
  }
  fftwf_execute(static_cast<fftwf_plan>(plan_handle_));

  const std::size_t at = values_.size();
  values_.resize(at + kSpectrumBins);
  float* out = values_.data() + at;
  for (std::size_t b = 0; b < kSpectrumBins; ++b) {
    const std::size_t k1 = 2 * b + 1, k2 = 2 * b + 2;
    const float m1 = std::hypot(fft_[2 * k1], fft_[2 * k1 + 1]);
    const float m2 = std::hypot(fft_[2 * k2], fft_[2 * k2 + 1]);
    const float m = std::fmax(m1, m2);  // the other one when either is NaN
    const float sum = m + kMagnitudeFloor;
    out[b] = 20.0f * std::log10(sum);
  }
}

Analysis make_analysis(double duration, const StepPlan& plan, SpectrumAccumulator& acc) {
  Analysis a;
  a.duration = duration;
  a.bins = kSpectrumBins;
  a.step_seconds = static_cast<double>(plan.hop) / static_cast<double>(kSampleRate);
  {
    const std::vector<float>& values = acc.values();
    const std::vector<std::uint8_t> bytes = spectrogram_to_bytes(values, max_db_of(values));
    a.spectrogram = base64_encode(bytes.data(), bytes.size());
  }
  a.peaks = acc.take_peaks();
  a.steps = a.peaks.size();
  return a;
}

std::string analysis_json(const Analysis& a) {
  std::string out;
  out.reserve(128 + a.spectrogram.size() + a.peaks.size() * 14);
  out += "{\"duration\":";
  out += json_number(a.duration);
  out += ",\"steps\":";
  out += std::to_string(a.steps);
  out += ",\"bins\":";
  out += std::to_string(a.bins);
  out += ",\"step_seconds\":";
  out += json_number(a.step_seconds);
  out += ",\"spectrogram\":\"";
  out += a.spectrogram;  // base64 needs no escaping
  out += "\",\"peaks\":[";
  for (std::size_t i = 0; i < a.peaks.size(); ++i) {
    if (i) out += ',';
    out += json_number(a.peaks[i]);
  }
  out += "]}";
  return out;
}

}  // namespace velq
