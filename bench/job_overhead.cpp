// Runs one run_job convert the way the page does and prints its answer and the number of
// progress events. Usage: bench_job_overhead INPUT OUTPUT_DIR FORMAT
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "jobs/commands.hpp"

namespace {

// Counts each emit call and ignores its name and text. The count is atomic, so it stays consistent
// even if events are emitted from other threads while main reads it.
class CountingApp : public velq::AppHandle {
 public:
  void emit(std::string_view, std::string) override { ++events; }
  std::atomic<long> events{0};
};

// Keeps only the last answer or error. A bytes answer is treated as a failure with a fixed text,
// because a convert job is read here as a JSON answer.
class PrintingResponder : public velq::Responder {
 public:
  void resolve_json(std::string json_text) override { answer = std::move(json_text); }
  void resolve_bytes(velq::Bytes) override { error = "unexpected bytes"; }
  void reject(std::string text) override { error = std::move(text); }
  std::string answer;
  std::string error;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT_DIR FORMAT\n", argv[0]);
    return 2;
  }
  velq::Payload args;
  args.json = nlohmann::json{{"id", "bench-job"},
                             {"input", argv[1]},
                             {"outputDir", argv[2]},
                             {"action", {{"kind", "convert"}, {"format", argv[3]}}}};
  auto app = std::make_shared<CountingApp>();
  auto responder = std::make_shared<PrintingResponder>();
  // The responder's fields are read as soon as this returns, so the answer must already be set by
  // then. An empty error text counts as success.
  velq::run_job_task(velq::Call{"run_job", std::move(args), responder, app});
  if (!responder->error.empty()) {
    std::fprintf(stderr, "run_job failed: %s\n", responder->error.c_str());
    return 1;
  }
  std::printf("%s events=%ld\n", responder->answer.c_str(), app->events.load());
  return 0;
}
