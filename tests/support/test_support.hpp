#pragma once
// Shared test helpers: a recording responder, a recording app handle, temporary folders and small
// executable scripts that stand in for external programs.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ipc/call.hpp"

namespace velq::test {

// Records the one answer of a call; wait() blocks until it arrives (task commands answer later).
class RecordingResponder : public Responder {
 public:
  void resolve_json(std::string json_text) override;
  void resolve_bytes(Bytes bytes) override;
  void reject(std::string text) override;

  // Waits up to `seconds` for the answer; false on time-out.
  bool wait(double seconds = 60);

  int answers = 0;
  std::optional<std::string> json;
  std::optional<Bytes> bytes;
  std::optional<std::string> error;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
};

// Records every event emitted, in order.
class RecordingApp : public AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  std::vector<std::pair<std::string, std::string>> events();
  // Waits up to `seconds` until at least `count` events have been emitted.
  bool wait_events(std::size_t count, double seconds = 20);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// A named pipe a fake program writes a line into when it reaches a point (`echo > "$signal"`),
// so that a test waits for that point instead of looking again and again.
class Signal {
 public:
  explicit Signal(const std::filesystem::path& path);
  ~Signal();
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Waits up to `seconds` for the line; false on time-out.
  bool wait(double seconds = 20);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Waits up to `seconds` until process `pid` has ended (reaped or not).
bool wait_ended(int pid, double seconds);

// A fresh folder under the system temp folder, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path` (creating parent folders).
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
// Writes an executable shell script with the given body after a "#!/bin/sh" line.
void write_script(const std::filesystem::path& path, const std::string& body);

// Files that are not regular files, under audio names in `dir`: a FIFO without a writer, a link to
// /dev/zero and a socket. Each pair is a name for the trace and the path.
std::vector<std::pair<std::string, std::filesystem::path>> special_files(const std::filesystem::path& dir);

// Payload from JSON text.
Payload json_args(const std::string& json_text);

// Runs a shell command line and gives its exit status (for making fixtures with ffmpeg and sox).
int sh(const std::string& command_line);

}  // namespace velq::test
