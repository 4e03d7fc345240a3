#include "jobs/commands.hpp"

namespace velq {

Result<std::string> stop_job_command(const Payload&) { return fail("stop_job is not available yet"); }

}  // namespace velq
