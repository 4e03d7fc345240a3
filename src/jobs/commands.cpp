#include "jobs/commands.hpp"

namespace velq {

void run_job_task(Call call) { call.responder->reject("run_job is not available yet"); }
void read_audio_task(Call call) { call.responder->reject("read_audio is not available yet"); }

}  // namespace velq
