#include "ipc/args.hpp"
#include "jobs/commands.hpp"
#include "jobs/live_jobs.hpp"

namespace velq {

// Reads the "id" argument, asks stop_job to stop that job, and answers JSON null.
Result<std::string> stop_job_command(const Payload& args) {
  auto id = arg_string(args, "stop_job", "id");
  if (!id) return std::move(id).take_error();
  stop_job(*id);
  return std::string("null");
}

}  // namespace velq
