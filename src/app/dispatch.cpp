/*
 * Routes the page's own commands by name through a fixed table. Each entry has either an at-once
 * handler or a task. An at-once handler runs on the calling thread and is answered immediately
 * from its Result. A task is handed to the spawner together with the moved Call, and the task then
 * answers the responder itself.
 */
#include "app/dispatch.hpp"

#include <array>
#include <string_view>

#include "analyze/commands.hpp"
#include "ipc/args.hpp"
#include "jobs/commands.hpp"
#include "jobs/live_jobs.hpp"
#include "process/runtime.hpp"
#include "text/paths.hpp"
#include "tools/commands.hpp"
#include "tools/read_audio.hpp"

namespace velq {
namespace {

// Answers a fixed, empty start state: no files, action, look or marks.
Result<std::string> dev_start_command(const Payload&) {
  return std::string(R"({"files":[],"action":null,"look":null,"marks":[]})");
}

// Answers a JSON array of booleans, one per path and in order. For ["a","b"] where only a exists
// the answer is [true,false], and an empty list gives [].
Result<std::string> files_exist_command(const Payload& args) {
  auto paths = arg_string_list(args, "files_exist", "paths");
  if (!paths) return std::move(paths).take_error();
  std::string out = "[";
  for (size_t i = 0; i < paths->size(); ++i) {
    const std::string& p = (*paths)[i];
    if (i) out += ',';
    out += is_regular_file_at(p) ? "true" : "false";
  }
  out += ']';
  return out;
}

using AtOnce = Result<std::string> (*)(const Payload&);
using Task = void (*)(Call);

struct Entry {
  std::string_view name;
  AtOnce at_once;
  Task task;
};

constexpr std::array<Entry, 8> kCommands{{
    {"run_job", nullptr, run_job_task},
    {"stop_job", stop_job_command, nullptr},
    {"dev_start", dev_start_command, nullptr},
    {"read_audio", nullptr, read_audio_task},
    {"check_tools", check_tools_command, nullptr},
    {"files_exist", files_exist_command, nullptr},
    {"is_audio_file", is_audio_file_command, nullptr},
    {"analyze_audio", nullptr, analyze_audio_task},
}};

}  // namespace

// Searches the table in order; the first entry with a matching name handles the call, and an
// unknown name returns false without touching the call.
bool handle_invoke(Call call, const TaskSpawner& spawn) {
  for (const Entry& e : kCommands) {
    if (e.name != call.name) continue;
    if (e.at_once) {
      auto answer = e.at_once(call.args);
      if (answer) call.responder->resolve_json(std::move(answer).value());
      else call.responder->reject(answer.error());
    } else {
      spawn([task = e.task, call = std::move(call)]() mutable { task(std::move(call)); });
    }
    return true;
  }
  return false;
}

bool handle_invoke(Call call) { return handle_invoke(std::move(call), spawn_task); }

std::string command_not_found_text(std::string_view name) {
  std::string s = "Command ";
  s.append(name).append(" not found");
  return s;
}

void end_commands() { end_all_jobs(); }

}  // namespace velq
