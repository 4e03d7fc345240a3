#include "jobs/commands.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/args.hpp"
#include "jobs/action.hpp"
#include "jobs/execute_job.hpp"
#include "jobs/registries.hpp"
#include "process/runtime.hpp"
#include "text/os_error.hpp"
#include "tools/audio_ext.hpp"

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
  if (!action) return fail(invalid_args_text("action", "run_job", action.error()));
  return RunJobArgs{std::move(id).value(), std::move(input).value(), std::move(output_dir).value(),
                    std::move(pattern).value(), std::move(action).value()};
}

// The file's bytes, or the system's text for the failure; none when it holds more than `limit`
// bytes. Only a regular file is read: a FIFO or a device would block or never end. The check is
// made again on the open file, which may have been swapped since the first look.
Result<std::optional<Bytes>> read_whole(const std::string& path, std::size_t limit) {
  // Non-blocking, so that a FIFO without a writer cannot hold up the open itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(os_error_text(errno));
  struct stat st {};
  int refused = 0;
  if (::fstat(fd, &st) != 0) refused = errno;
  else if (S_ISDIR(st.st_mode)) refused = EISDIR;
  else if (!S_ISREG(st.st_mode)) refused = EINVAL;
  if (refused) {
    ::close(fd);
    return fail(os_error_text(refused));
  }
  // Read straight into a buffer of the file's size; a file that grows meanwhile is read on, but
  // never past the limit, whatever its size said.
  Bytes data;
  const std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  data.resize(std::min(expected, limit) + 1);
  std::size_t len = 0;
  for (;;) {
    if (len == data.size()) {
      if (len > limit) break;
      data.resize(std::min(data.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(fd, data.data() + len, data.size() - len);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    len += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (len > limit) return std::optional<Bytes>();
  data.resize(len);
  return std::optional<Bytes>(std::move(data));
}

}  // namespace

void run_job_task(Call call, const JobTools& tools) {
  NoApp no_app;
  AppHandle& app = call.app ? *call.app : no_app;
  auto req = decode_run_job(call.args);
  if (!req) {
    call.responder->reject(req.error());
    return;
  }
  // A stop left over from an earlier run of this id must not stop this one.
  clear_cancelled(req->id);
  job_began();
  auto result = execute_job(app, req->id, req->input, req->output_dir, req->name_pattern, req->action, tools);
  clear_cancelled(req->id);
  job_ended();
  if (result) call.responder->resolve_json(json_string_array(result.value()));
  else call.responder->reject(result.error());
}

void run_job_task(Call call) { run_job_task(std::move(call), default_job_tools()); }

void read_audio_task(Call call) {
  auto path = arg_string(call.args, "read_audio", "path");
  if (!path) {
    call.responder->reject(path.error());
    return;
  }
  const std::string& p = path.value();
  if (!is_audio_file(p)) {
    call.responder->reject("Not an audio file");
    return;
  }
  // A NUL would cut the path short at the system call; no file has such a name.
  if (p.find('\0') != std::string::npos) {
    call.responder->reject("Cannot read file: " + os_error_text(EINVAL));
    return;
  }
  auto size = run_blocking([&]() -> Result<std::uint64_t> {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return fail(os_error_text(errno));
    // A directory fails at the read, as it always has; any other special file is refused here.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fail(os_error_text(EINVAL));
    return static_cast<std::uint64_t>(st.st_size);
  });
  if (!size || !size->ok()) {
    call.responder->reject("Cannot read file: " + (size ? size->error() : size.error()));
    return;
  }
  if (size->value() > MAX_READ_BYTES) {
    call.responder->reject("Too big to load at once");
    return;
  }
  auto bytes = run_blocking([&] { return read_whole(p, MAX_READ_BYTES); });
  if (!bytes || !bytes->ok()) {
    call.responder->reject("Cannot read file: " + (bytes ? bytes->error() : bytes.error()));
    return;
  }
  std::optional<Bytes> whole = std::move(*bytes).value();
  if (!whole) {
    call.responder->reject("Too big to load at once");
    return;
  }
  call.responder->resolve_bytes(std::move(*whole));
}

}  // namespace velq
