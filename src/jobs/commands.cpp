#include "jobs/commands.hpp"

namespace velq {

Result<std::string> stop_job_command(const Payload&) { return fail("stop_job is not available yet"); }
void run_job_task(Call call) { call.responder->reject("run_job is not available yet"); }
void read_audio_task(Call call) { call.responder->reject("read_audio is not available yet"); }

}  // namespace velq
