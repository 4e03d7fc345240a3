/*
 * Decodes the arguments of a run_job call and runs the job, answering through the call's
 * responder. decode_run_job reads id, input, outputDir, the optional namePattern and action in
 * that order, and returns the first failure it meets. run_job_task hands the decoded request to
 * execute_job, then resolves with the written paths as a JSON string array or rejects with the
 * failure text.
 */
#include "jobs/commands.hpp"

#include "ipc/args.hpp"
#include "jobs/action.hpp"
#include "jobs/execute_job.hpp"

namespace velq {
namespace {

// Stands in when a call carries no window; events then go nowhere.
class NoApp : public AppHandle {
 public:
  void emit(std::string_view, std::string) override {}
};

struct RunJobArgs {
  std::string id;
  std::string input;
  std::string output_dir;
  std::optional<std::string> name_pattern;
  Action action;
};

Result<RunJobArgs> decode_run_job(const Payload& args) {
  auto id = arg_string(args, "run_job", "id");
  if (!id) return std::move(id).take_error();
  auto input = arg_string(args, "run_job", "input");
  if (!input) return std::move(input).take_error();
  auto output_dir = arg_string(args, "run_job", "outputDir");
  if (!output_dir) return std::move(output_dir).take_error();
  auto pattern = arg_optional_string(args, "run_job", "namePattern");
  if (!pattern) return std::move(pattern).take_error();
  auto raw_action = arg_value(args, "run_job", "action");
  if (!raw_action) return std::move(raw_action).take_error();
  auto action = decode_action(*raw_action.value());
  // decode_action gives only the bare detail, so it is wrapped here to name the field and the
  // command in the rejection.
  if (!action) return fail(invalid_args_text("action", "run_job", action.error()));
  return RunJobArgs{std::move(id).value(), std::move(input).value(), std::move(output_dir).value(),
                    std::move(pattern).value(), std::move(action).value()};
}

}  // namespace

void run_job_task(Call call, const JobTools& tools) {
  NoApp no_app;
  // no_app lives until this function returns, so the reference stays valid for the whole of
  // execute_job.
  AppHandle& app = call.app ? *call.app : no_app;
  auto req = decode_run_job(call.args);
  // A call whose arguments do not decode is rejected before any file or folder is touched.
  if (!req) {
    call.responder->reject(req.error());
    return;
  }
  auto result = execute_job(app, req->id, req->input, req->output_dir, req->name_pattern, req->action, tools);
  if (result) call.responder->resolve_json(json_string_array(result.value()));
  else call.responder->reject(result.error());
}

// Uses the shared static tools from default_job_tools.
void run_job_task(Call call) { run_job_task(std::move(call), default_job_tools()); }

}  // namespace velq
