#pragma once
#include <string>

#include "bridge/call.hpp"
#include "text/result.hpp"

namespace velq {

// stop_job {id} -> null, at once.
Result<std::string> stop_job_command(const Payload& args);
// Task commands: run on a worker thread, decode their own arguments and answer call.responder.
void run_job_task(Call call);
void read_audio_task(Call call);

}  // namespace velq
