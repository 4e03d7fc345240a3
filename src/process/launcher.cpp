#include "process/launcher.hpp"

#include <cerrno>
#include <array>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "process/spawn.hpp"
#include "process/sys_call.hpp"
#include "text/os_error.hpp"

namespace velq {

// ---- line splitting ----

bool LineSplitter::next(std::string& line) {
  // Indices up to which the buffer is known to hold no "\n" / no "\r", so that a long line
  // arriving in many reads is not scanned again and again.
  std::size_t from = std::max(start_, nl_clean_);
  std::size_t end = buf_.find('\n', from);
  if (end == std::string::npos) {
    nl_clean_ = buf_.size();
    from = std::max(start_, cr_clean_);
    end = buf_.find('\r', from);
    if (end == std::string::npos) {
      cr_clean_ = buf_.size();
      return false;
    }
  }
  line.assign(buf_, start_, end + 1 - start_);
  start_ = end + 1;
  return true;
}

void LineSplitter::compact() {
  if (start_ == 0) return;
  buf_.erase(0, start_);
  nl_clean_ = nl_clean_ > start_ ? nl_clean_ - start_ : 0;
  cr_clean_ = cr_clean_ > start_ ? cr_clean_ - start_ : 0;
  start_ = 0;
}

std::optional<std::string> LineSplitter::finish() {
  compact();
  if (buf_.empty()) return std::nullopt;
  std::string rest = std::move(buf_);
  buf_.clear();
  nl_clean_ = cr_clean_ = 0;
  return rest;
}

// ---- shared state ----

namespace detail {

// The one-event channel between the reader and waiter threads and the consumer.
struct ChannelState {
  std::mutex mu;
  std::condition_variable can_put;   // producers: the slot was emptied, or a reader ended
  std::condition_variable can_take;  // the consumer: an event arrived, or the stream ended
  std::optional<ChildEvent> slot;
  int readers_left = 2;  // line-read pipes not yet at their end
  bool finished = false;   // the last event has been put in the slot
  bool abandoned = false;  // the consumer is gone: drop events

  void push(ChildEvent ev) {
    std::unique_lock lock(mu);
    can_put.wait(lock, [&] { return !slot || abandoned; });
    if (abandoned) return;
    slot = std::move(ev);
    can_take.notify_one();
  }
  void reader_done() {
    std::lock_guard lock(mu);
    --readers_left;
    can_put.notify_all();
  }
  // The waiter's last event, once both pipes have ended.
  void push_last(ChildEvent ev) {
    std::unique_lock lock(mu);
    can_put.wait(lock, [&] { return (readers_left == 0 && !slot) || abandoned; });
    if (!abandoned) slot = std::move(ev);
    finished = true;
    can_take.notify_one();
  }
};

struct ProcessState {
  std::mutex mu;  // reaping and killing happen under it, so a kill never hits a reused pid
  std::condition_variable reaped_cv;
  pid_t pid = -1;
  bool reaped = false;
  bool timed_out = false;

  // Under mu. The group first: a wrapper's own children may hold the pipes and keep the job alive.
  int kill_group() {
    if (reaped || ::kill(-pid, SIGKILL) == 0 || ::kill(pid, SIGKILL) == 0) return 0;
    return errno;
  }
};

}  // namespace detail

// ---- receiver ----

ChildEvents::ChildEvents(std::shared_ptr<detail::ChannelState> s) : s_(std::move(s)) {}
ChildEvents::ChildEvents(ChildEvents&&) noexcept = default;
ChildEvents& ChildEvents::operator=(ChildEvents&& o) noexcept {
  if (this != &o) {
    abandon();
    s_ = std::move(o.s_);
  }
  return *this;
}
ChildEvents::~ChildEvents() { abandon(); }

void ChildEvents::abandon() {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  s_->abandoned = true;
  s_->slot.reset();
  s_->can_put.notify_all();
}

std::optional<ChildEvent> ChildEvents::next() {
  if (!s_) return std::nullopt;
  std::unique_lock lock(s_->mu);
  s_->can_take.wait(lock, [&] { return s_->slot.has_value() || s_->finished; });
  if (!s_->slot) return std::nullopt;
  ChildEvent ev = std::move(*s_->slot);
  s_->slot.reset();
  s_->can_put.notify_all();
  return ev;
}

// ---- handle ----

ChildHandle::ChildHandle(std::shared_ptr<detail::ProcessState> p, int fd) : p_(std::move(p)), stdin_fd_(fd) {}
ChildHandle::ChildHandle(ChildHandle&& o) noexcept : p_(std::move(o.p_)), stdin_fd_(o.stdin_fd_) { o.stdin_fd_ = -1; }
ChildHandle& ChildHandle::operator=(ChildHandle&& o) noexcept {
  if (this != &o) {
    close_stdin();
    p_ = std::move(o.p_);
    stdin_fd_ = o.stdin_fd_;
    o.stdin_fd_ = -1;
  }
  return *this;
}
ChildHandle::~ChildHandle() { close_stdin(); }

void ChildHandle::close_stdin() { detail::close_fd(stdin_fd_); }

Status ChildHandle::kill() && {
  Status result = ok_status();
  if (p_) {
    std::lock_guard lock(p_->mu);
    if (const int err = p_->kill_group()) result = fail(os_error_text(err));
  }
  close_stdin();
  p_.reset();
  return result;
}

void ChildHandle::release() && {
  close_stdin();
  p_.reset();
}

int ChildHandle::pid() const { return p_ ? p_->pid : -1; }

// ---- threads ----

namespace {

void read_pipe(int fd, bool is_stdout, std::shared_ptr<detail::ChannelState> chan) {
  LineSplitter splitter;
  auto deliver = [&](std::string line) {
    if (is_stdout) chan->push(StdoutLine{std::move(line)});
    else chan->push(StderrLine{std::move(line)});
  };
  char buf[8192];
  for (;;) {
    const ssize_t n = VELQ_SYS(read, fd, buf, sizeof buf);
    if (n > 0) {
      splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)), deliver);
      continue;
    }
    if (n == 0) {
      if (auto rest = splitter.finish()) deliver(std::move(*rest));
    } else {
      chan->push(ErrorText{os_error_text(errno)});
    }
    break;
  }
  ::close(fd);
  chan->reader_done();
}

void wait_child(std::shared_ptr<detail::ProcessState> proc, std::shared_ptr<detail::ChannelState> chan) {
  // Wait without reaping, then reap under the lock: until then the pid stays ours and a kill
  // cannot reach another process.
  siginfo_t info{};
  const int rc = VELQ_SYS(waitid, P_PID, static_cast<id_t>(proc->pid), &info, WEXITED | WNOWAIT);
  ChildEvent last;
  if (rc != 0) {
    const int err = errno;
    std::lock_guard lock(proc->mu);
    proc->reaped = true;  // not ours to wait for any more: never signal that pid again
    last = ErrorText{os_error_text(err)};
  } else {
    siginfo_t done{};
    std::lock_guard lock(proc->mu);
    ::waitid(P_PID, static_cast<id_t>(proc->pid), &done, WEXITED | WNOHANG);
    proc->reaped = true;
    Exited ex;
    if (info.si_code == CLD_EXITED) ex.code = info.si_status;
    else ex.signal = info.si_status;
    ex.timed_out = proc->timed_out;
    last = ex;
  }
  proc->reaped_cv.notify_all();
  chan->push_last(std::move(last));
}

// The start's outcome, handed from the waiter thread to the caller.
struct StartReport {
  std::mutex mu;
  std::condition_variable done_cv;
  bool done = false;
  int err = 0;
  pid_t pid = -1;
};

// The waiter thread: starts the program, reports, and when it runs waits for it. Starting here
// ties the parent-death signal to a thread that outlives the program.
void start_and_wait(ToolCommand command, std::array<int, 3> std_fds, LaunchOptions options,
                    std::shared_ptr<StartReport> report, std::shared_ptr<detail::ProcessState> proc,
                    std::shared_ptr<detail::ChannelState> chan) {
  pid_t pid = -1;
  int err = detail::spawn_program(command.program, command.args, std_fds.data(), options.detached, &pid);
  if (err == 0) proc->pid = pid;
  if (err == 0 && options.time_limit) {
    try {
      std::thread([proc, limit = *options.time_limit] {
        std::unique_lock lock(proc->mu);
        if (!proc->reaped_cv.wait_for(lock, limit, [&] { return proc->reaped; }))
          proc->timed_out = proc->kill_group() == 0;
      }).detach();
    } catch (const std::system_error& e) {
      // A limit that cannot be kept is no start: the program ends at once and nothing waits for
      // it here, so reap it before reporting.
      err = e.code().value() ? e.code().value() : EAGAIN;
      std::lock_guard lock(proc->mu);
      proc->kill_group();
      VELQ_SYS(waitpid, pid, nullptr, 0);
      proc->reaped = true;
    }
  }
  {
    std::lock_guard lock(report->mu);
    report->err = err;
    report->pid = pid;
    report->done = true;
  }
  report->done_cv.notify_one();
  if (err == 0) wait_child(std::move(proc), std::move(chan));
}

}  // namespace

Result<StartedChild> start_child(ToolCommand command, LaunchOptions options) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err}) {
      detail::close_fd(p[0]);
      detail::close_fd(p[1]);
    }
  };
  const bool pipes = !options.detached;
  int rc = pipes && options.stdin_pipe ? detail::cloexec_pipe(in) : 0;
  if (rc == 0 && pipes) rc = detail::cloexec_pipe(out);
  if (rc == 0 && pipes && options.stdout_pipe_bytes > 0)
    (void)VELQ_SYS(fcntl, out[0], F_SETPIPE_SZ, options.stdout_pipe_bytes);
  if (rc == 0 && pipes) rc = detail::cloexec_pipe(err);
  if (rc != 0) {
    close_all();
    return fail(os_error_text(rc));
  }

  auto proc = std::make_shared<detail::ProcessState>();
  auto chan = std::make_shared<detail::ChannelState>();
  chan->readers_left = !pipes ? 0 : options.raw_stdout ? 1 : 2;
  auto report = std::make_shared<StartReport>();
  const std::array<int, 3> std_fds = pipes ? std::array<int, 3>{in[0], out[1], err[1]} : std::array<int, 3>{0, 1, 2};
  try {
    std::thread(start_and_wait, std::move(command), std_fds, options, report, proc, chan).detach();
  } catch (const std::system_error& e) {
    close_all();
    return fail(os_error_text(e.code().value()));
  }
  {
    std::unique_lock lock(report->mu);
    report->done_cv.wait(lock, [&] { return report->done; });
  }
  // The child has its copies now (or never will).
  detail::close_fd(in[0]);
  detail::close_fd(out[1]);
  detail::close_fd(err[1]);
  if (report->err != 0) {
    close_all();
    return fail(os_error_text(report->err));
  }

  ChildHandle handle(proc, in[1]);
  in[1] = -1;
  int stdout_fd = -1;
  try {
    if (options.raw_stdout) {
      stdout_fd = out[0];
    } else if (pipes) {
      std::thread(read_pipe, out[0], true, chan).detach();
    }
    out[0] = -1;
    if (pipes) std::thread(read_pipe, err[0], false, chan).detach();
    err[0] = -1;
  } catch (const std::system_error& e) {
    // No thread for the rest: end the program; the waiter collects it, its events go nowhere.
    {
      std::lock_guard lock(chan->mu);
      chan->abandoned = true;
      chan->can_put.notify_all();
    }
    (void)std::move(handle).kill();
    detail::close_fd(stdout_fd);
    close_all();
    return fail(os_error_text(e.code().value()));
  }
  return StartedChild{std::move(handle), ChildEvents(chan), stdout_fd};
}

Result<std::filesystem::path> executable_dir() {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return fail(os_error_text(errno));
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  std::filesystem::path dir = std::filesystem::path(buf).parent_path();
  if (dir.empty()) return fail("the executable's path has no folder");
  return dir;
}

}  // namespace velq
