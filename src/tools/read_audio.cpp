#include "tools/read_audio.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "ipc/args.hpp"
#include "process/sys_call.hpp"
#include "text/os_error.hpp"
#include "tools/audio_ext.hpp"

namespace velq {
namespace {

// The file's bytes, or the system's text for the failure; none when it holds more than `limit`
// bytes. Only a regular file is read: a FIFO or a device would block or never end. The check is
// made again on the open file, which may have been swapped since the first look.
Result<std::optional<Bytes>> read_whole(const std::string& path, std::size_t limit) {
  // Non-blocking, so that a FIFO without a writer cannot hold up the open itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(os_error_text(errno));
  const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* f) { ::close(*f); });
  struct stat st {};
  int refused = 0;
  if (::fstat(fd, &st) != 0) refused = errno;
  else if (S_ISDIR(st.st_mode)) refused = EISDIR;
  else if (!S_ISREG(st.st_mode)) refused = EINVAL;
  if (refused) return fail(os_error_text(refused));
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
    const ssize_t n = VELQ_SYS(read, fd, data.data() + len, data.size() - len);
    if (n == 0) break;
    if (n < 0) return fail(os_error_text(errno));
    len += static_cast<std::size_t>(n);
  }
  if (len > limit) return std::optional<Bytes>();
  data.resize(len);
  return std::optional<Bytes>(std::move(data));
}

// The whole answer of read_audio for a path already known to be an audio file's name: its bytes
// or the refusal text.
Result<Bytes> read_audio_file(const std::string& p) {
  // A NUL would cut the path short at the system call; no file has such a name.
  if (p.find('\0') != std::string::npos) return fail("Cannot read file: " + os_error_text(EINVAL));
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return fail("Cannot read file: " + os_error_text(errno));
  // A directory fails at the read, as it always has; any other special file is refused here.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fail("Cannot read file: " + os_error_text(EINVAL));
  if (static_cast<std::uint64_t>(st.st_size) > MAX_READ_BYTES) return fail("Too big to load at once");
  auto whole = read_whole(p, MAX_READ_BYTES);
  if (!whole) return fail("Cannot read file: " + whole.error());
  if (!whole->has_value()) return fail("Too big to load at once");
  return std::move(**whole);
}

}  // namespace

void read_audio_task(Call call) {
  auto path = arg_string(call.args, "read_audio", "path");
  if (!path) return call.responder->reject(path.error());
  if (!is_audio_file(*path)) return call.responder->reject("Not an audio file");
  auto bytes = catch_as_failure([&] { return read_audio_file(*path); });
  if (!bytes) return call.responder->reject("Cannot read file: " + bytes.error());
  if (!bytes->ok()) return call.responder->reject(bytes->error());
  call.responder->resolve_bytes(std::move(*bytes).value());
}

}  // namespace velq
