#pragma once
// The child-process launcher for every program the back end starts: standard streams piped, output
// delivered as line events, a termination event with exit code and signal, and kill. Each program
// leads a process group of its own, and a kill reaches the whole group. A program gets SIGKILL if
// the app dies before it (the parent-death signal), and may be given a time limit. This is the one
// way the back end starts a program; its system calls go through process/sys_call.hpp.
//
// Threads: one reader per line-read output pipe (8,192-byte reads) and one waiter per program; the
// waiter starts the program and lives until it is reaped, which is what the parent-death signal is
// tied to. Events pass through a one-event channel: a reader waits until the consumer has taken
// the previous event, so a slow consumer slows the program down instead of losing lines.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "process/tool_command.hpp"
#include "text/result.hpp"

namespace velq {

// One line of standard output / error, delimiter included, raw bytes (no decoding).
struct StdoutLine {
  std::string bytes;
};
struct StderrLine {
  std::string bytes;
};
// Reading a pipe or waiting for the program failed: the system's description.
struct ErrorText {
  std::string text;
};
// The program ended. `code` is absent when a signal ended it; `signal` is that signal.
// Delivered only after both output pipes have ended; it is the last event.
struct Exited {
  std::optional<std::int32_t> code;
  std::optional<std::int32_t> signal;
  bool timed_out = false;  // the group was killed because LaunchOptions::time_limit ran out
};
using ChildEvent = std::variant<StdoutLine, StderrLine, ErrorText, Exited>;

// Splits a byte stream into lines: a line ends at the first "\n" among the buffered bytes, or,
// when they hold no "\n", at the first "\r"; the delimiter stays in the line. Bytes holding
// neither stay buffered until more arrive; finish() gives them as a last line without delimiter.
class LineSplitter {
 public:
  // Appends `chunk` and hands each completed line to `out`, in order.
  template <class F>
  void feed(std::string_view chunk, F&& out) {
    compact();
    buf_.append(chunk);
    std::string line;
    while (next(line)) out(std::move(line));
  }
  // The kept bytes (end of stream), if any.
  std::optional<std::string> finish();

 private:
  bool next(std::string& line);
  void compact();
  std::string buf_;
  std::size_t start_ = 0;     // first byte not yet given out
  std::size_t nl_clean_ = 0;  // buf_[start_, nl_clean_) holds no "\n"
  std::size_t cr_clean_ = 0;  // buf_[start_, cr_clean_) holds no "\r"

};

namespace detail {
struct ChannelState;
struct ProcessState;
}  // namespace detail

// The receiving end of a started program's events.
class ChildEvents {
 public:
  explicit ChildEvents(std::shared_ptr<detail::ChannelState> s);
  ChildEvents(ChildEvents&&) noexcept;
  ChildEvents& operator=(ChildEvents&&) noexcept;
  // Dropping the receiver early lets the readers discard the rest of the program's output.
  ~ChildEvents();

  // Blocks until the next event; no value once the stream has ended (after Exited).
  std::optional<ChildEvent> next();

 private:
  void abandon();
  std::shared_ptr<detail::ChannelState> s_;
};

// The owner of one started program: the shared process state and the write end of its stdin.
// Move-only. Dropping a handle releases it.
class ChildHandle {
 public:
  ChildHandle(std::shared_ptr<detail::ProcessState> p, int stdin_fd);
  ChildHandle(ChildHandle&&) noexcept;
  ChildHandle& operator=(ChildHandle&&) noexcept;
  ~ChildHandle();

  // SIGKILL to the program's process group unless the program's end has already been collected;
  // returns at once. Consumes the handle and closes stdin, also when the kill itself fails (the
  // failure is the error).
  Status kill() &&;
  // Gives the handle up: closes stdin, does not end the program.
  void release() &&;

  int pid() const;
  bool empty() const { return !p_; }

 private:
  void close_stdin();
  std::shared_ptr<detail::ProcessState> p_;
  int stdin_fd_ = -1;
};

struct StartedChild {
  ChildHandle handle;
  ChildEvents events;
  // With LaunchOptions::raw_stdout: the read end of the program's stdout, which the caller reads
  // and closes; -1 otherwise.
  int stdout_fd = -1;
};

struct LaunchOptions {
  // false: stdin reads end of file at once (/dev/null) and the handle holds no pipe.
  bool stdin_pipe = true;
  // true: stdout is not split into lines but handed over as a descriptor (bulk data such as
  // decoded samples); the events then carry stderr lines and the end only.
  bool raw_stdout = false;
  // Nonzero: the stdout pipe is asked to hold this many bytes before the program starts, so that
  // a fast writer blocks and wakes its reader less often. Not granted (over the system's limit):
  // the pipe keeps its size and the start goes on.
  int stdout_pipe_bytes = 0;
  // The group gets SIGKILL once the program has run this long.
  std::optional<std::chrono::milliseconds> time_limit{};
  // true: the program shares our standard streams and process group, gets no parent-death signal
  // and outlives the app (a restart). The events then carry the end only.
  bool detached = false;
};

// Starts the program with its streams piped as `options` say (close-on-exec everywhere else). The
// error is the system's text, for example "No such file or directory (os error 2)".
Result<StartedChild> start_child(ToolCommand command, LaunchOptions options = {});

// The folder of the running executable (/proc/self/exe, links resolved). Fails with the system's
// text when it cannot be read, or "the executable's path has no folder".
Result<std::filesystem::path> executable_dir();

}  // namespace velq
