/*
 * Answers an analyze_audio call: reads its path, runs analyze_file and answers the responder once,
 * with a rejection or the analysis JSON.
 */
#include "analyze/commands.hpp"

#include "analyze/analyze_file.hpp"
#include "ipc/args.hpp"

namespace velq {

void analyze_audio_task(Call call) {
  auto path = arg_string(call.args, "analyze_audio", "path");
  if (!path) {
    call.responder->reject(path.error());
    return;
  }
  // A failure from catch_as_failure is rejected with the "Analysis crashed: " prefix;
  // analyze_file's own error passes through unchanged below.
  auto outcome = catch_as_failure([&path] { return analyze_file(*path); });
  if (!outcome) {
    call.responder->reject("Analysis crashed: " + outcome.error());
    return;
  }
  Result<Analysis>& analysis = *outcome;
  if (!analysis) {
    call.responder->reject(analysis.error());
    return;
  }
  call.responder->resolve_json(analysis_json(*analysis));
}

}  // namespace velq
