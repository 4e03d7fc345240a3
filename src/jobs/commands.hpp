#pragma once
#include <string>

#include "ipc/call.hpp"
#include "text/result.hpp"

namespace velq {

struct JobTools;

// stop_job {id} -> null, at once.
Result<std::string> stop_job_command(const Payload& args);
// Task commands: run on a worker thread, decode their own arguments and answer call.responder.
void run_job_task(Call call);

// run_job with the external programs and temporary folder of `tools` (tests, benchmarks).
void run_job_task(Call call, const JobTools& tools);

}  // namespace velq
