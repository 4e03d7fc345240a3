// WebRTC's noise suppressor (Debian's libwebrtc-audio-processing) as a noise-removal peer for
// bench/denoise_bench.py: bench_webrtc_ns LEVEL < in.raw > out.raw, where the streams are mono
// 16-bit little-endian PCM at 16 kHz (the rate it does best at; the benchmark resamples) and
// LEVEL is low, moderate, high or veryhigh. Only the suppressor runs: no gain control, no filter.
// Built by bench/denoise.sh, never by the app's build.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef WEBRTC_APM_1
#include <modules/audio_processing/include/audio_processing.h>
#else
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#endif

namespace {

constexpr int kRate = 16000;
constexpr std::size_t kFrame = kRate / 100;  // the suppressor takes 10 ms at a time

#ifdef WEBRTC_APM_1
std::unique_ptr<webrtc::AudioProcessing, void (*)(webrtc::AudioProcessing*)> make(const std::string& level) {
  using L = webrtc::AudioProcessing::Config::NoiseSuppression::Level;
  webrtc::AudioProcessing::Config config;
  config.noise_suppression.enabled = true;
  config.noise_suppression.level = level == "low" ? L::kLow : level == "high" ? L::kHigh
                                 : level == "veryhigh" ? L::kVeryHigh : L::kModerate;
  config.high_pass_filter.enabled = false;
  config.gain_controller1.enabled = false;
  config.gain_controller2.enabled = false;
  webrtc::AudioProcessing* apm = webrtc::AudioProcessingBuilder().Create().release();
  apm->ApplyConfig(config);
  return {apm, [](webrtc::AudioProcessing* p) { p->Release(); }};
}
#else
std::unique_ptr<webrtc::AudioProcessing, void (*)(webrtc::AudioProcessing*)> make(const std::string& level) {
  using L = webrtc::NoiseSuppression::Level;
  webrtc::AudioProcessing* apm = webrtc::AudioProcessing::Create();
  apm->high_pass_filter()->Enable(false);
  apm->noise_suppression()->set_level(level == "low" ? L::kLow : level == "high" ? L::kHigh
                                      : level == "veryhigh" ? L::kVeryHigh : L::kModerate);
  apm->noise_suppression()->Enable(true);
  return {apm, [](webrtc::AudioProcessing* p) { delete p; }};
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string level = argc > 1 ? argv[1] : "moderate";
  auto apm = make(level);
  const webrtc::StreamConfig config(kRate, 1);
  std::vector<std::int16_t> pcm(kFrame);
  std::vector<float> frame(kFrame);
  for (;;) {
    const std::size_t got = std::fread(pcm.data(), sizeof(std::int16_t), kFrame, stdin);
    if (got == 0) break;
    for (std::size_t i = 0; i < kFrame; ++i) frame[i] = i < got ? float(pcm[i]) / 32768.0f : 0.0f;
    float* channels[] = {frame.data()};
    if (apm->ProcessStream(channels, config, config, channels) != 0) {
      std::fprintf(stderr, "bench_webrtc_ns: the suppressor refused a frame\n");
      return 1;
    }
    for (std::size_t i = 0; i < got; ++i) {
      const float v = frame[i] * 32768.0f;
      pcm[i] = std::int16_t(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v + (v >= 0 ? 0.5f : -0.5f));
    }
    std::fwrite(pcm.data(), sizeof(std::int16_t), got, stdout);
  }
  return 0;
}
