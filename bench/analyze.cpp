// Runs the analyze_audio command on one file, exactly as the page's call would, and prints the
// size of its answer and how long it took; with a second argument, also writes the answer there
// (to compare the answers of two builds).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <fstream>
#include <string>

#include <sys/resource.h>

#include "analyze/commands.hpp"
#include "ipc/args.hpp"

namespace {

class WaitingResponder : public velq::Responder {
 public:
  void resolve_json(std::string json_text) override { set(std::move(json_text), true); }
  void resolve_bytes(velq::Bytes) override { set("(bytes)", false); }
  void reject(std::string text) override { set(std::move(text), false); }

  bool wait(std::string& text) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
    text = std::move(text_);
    return ok_;
  }

 private:
  void set(std::string text, bool ok) {
    std::lock_guard lock(mu_);
    text_ = std::move(text);
    ok_ = ok;
    done_ = true;
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
  std::string text_;
};

// The driver's own peak resident memory in kB (the decoder is a separate process, not counted).
long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s AUDIO_FILE [ANSWER_FILE]\n", argv[0]);
    return 2;
  }
  velq::Payload args;
  args.json = velq::Json{{"path", argv[1]}};
  auto responder = std::make_shared<WaitingResponder>();
  const auto t0 = std::chrono::steady_clock::now();
  velq::analyze_audio_task(velq::Call{"analyze_audio", std::move(args), responder, nullptr});
  std::string text;
  const bool ok = responder->wait(text);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!ok) {
    std::fprintf(stderr, "analysis failed: %s\n", text.c_str());
    return 1;
  }
  if (argc == 3) std::ofstream(argv[2], std::ios::binary) << text;
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  const double cpu = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                     static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
  const auto j = velq::Json::parse(text);
  std::printf("json_bytes=%zu steps=%llu step_seconds=%s seconds=%.3f own_cpu_seconds=%.3f own_peak_rss_kb=%ld\n",
              text.size(), static_cast<unsigned long long>(j["steps"].get<std::uint64_t>()),
              j["step_seconds"].dump().c_str(), secs, cpu, peak_rss_kb());
  return 0;
}
