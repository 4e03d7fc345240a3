/*
 * Implements the shared test helpers: RecordingResponder and RecordingApp guard their records with
 * a mutex and wake waiting tests through a condition variable, Signal waits on a FIFO, wait_ended
 * on a pidfd, and the rest make temporary folders, files, scripts and non-regular files, and run
 * shell commands.
 */
#include "support/test_support.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velq::test {

void RecordingResponder::resolve_json(std::string json_text) {
  std::lock_guard lock(mu_);
  // Every answer is counted, so a test can see a second one; a later answer of the same kind
  // overwrites the earlier.
  ++answers;
  json = std::move(json_text);
  cv_.notify_all();
}
void RecordingResponder::resolve_bytes(Bytes b) {
  std::lock_guard lock(mu_);
  ++answers;
  bytes = std::move(b);
  cv_.notify_all();
}
void RecordingResponder::reject(std::string text) {
  std::lock_guard lock(mu_);
  ++answers;
  error = std::move(text);
  cv_.notify_all();
}
bool RecordingResponder::wait(double seconds) {
  std::unique_lock lock(mu_);
  // The predicate stops spurious wake-ups from counting, and a double duration allows fractional
  // seconds; an answer given before the wait returns true at once.
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return answers > 0; });
}

void RecordingApp::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mu_);
  events_.emplace_back(std::string(event), std::move(payload_json));
  cv_.notify_all();
}
std::vector<std::pair<std::string, std::string>> RecordingApp::events() {
  std::lock_guard lock(mu_);
  // A copy taken under the lock, so the caller reads it while other threads go on emitting.
  return events_;
}
bool RecordingApp::wait_events(std::size_t count, double seconds) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return events_.size() >= count; });
}

Signal::Signal(const std::filesystem::path& path) : path_(path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + path.string());
  // Opened at once and without blocking, so the program's write never waits for the test; the
  // read end reports nothing until a writer has come.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
}
Signal::~Signal() { ::close(fd_); }
bool Signal::wait(double seconds) {
  pollfd p{fd_, POLLIN, 0};
  // The time-out is truncated to whole milliseconds; true only when the pipe is readable, i.e. a
  // writer has written.
  return ::poll(&p, 1, static_cast<int>(seconds * 1000)) == 1 && (p.revents & POLLIN);
}

bool wait_ended(int pid, double seconds) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // ESRCH means no such process is left, which counts as ended; any other failure gives false.
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  // A pidfd becomes readable once the process terminates, before it is reaped.
  const bool ended = ::poll(&p, 1, static_cast<int>(seconds * 1000)) == 1;
  ::close(fd);
  return ended;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velq-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}
TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // Close-on-exec: a child forked meanwhile by another thread must not keep a script open for
  // writing, or running that script fails with "Text file busy".
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path.string());
  // Loops over short writes and retries calls interrupted by a signal.
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string());
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode returns the bytes unchanged.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  // Sets the mode to 0750: 0700 for the owner plus read and execute for the group.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

std::vector<std::pair<std::string, std::filesystem::path>> special_files(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "fifo.wav";
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  const auto zero = dir / "zero.wav";
  std::filesystem::create_symlink("/dev/zero", zero);
  const auto sock = dir / "sock.wav";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // snprintf never writes past sun_path.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot make a socket");
  ::close(fd);  // the socket file stays
  return {{"fifo without a writer", fifo}, {"link to /dev/zero", zero}, {"socket", sock}};
}

Payload json_args(const std::string& json_text) {
  Payload p;
  p.json = Json::parse(json_text);
  return p;
}

int sh(const std::string& command_line) {
  const int status = std::system(command_line.c_str());
  // A command killed by a signal gives -1 instead of an exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velq::test
