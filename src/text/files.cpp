#include "text/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "text/os_error.hpp"
#include "text/utf8.hpp"

namespace velq {
namespace {

constexpr size_t kCopyChunk = 256 * 1024;

bool refused_by_file_system(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM; }

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  // Never retried: on Linux the descriptor is gone even when close reports EINTR.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status copy_to_end(int in, UniqueFd out) {
  // A plain loop rather than std::filesystem::copy_file: that one falls back to a stream copy
  // which reports any failure, a full disk included, as an input/output error.
  const auto owned = std::make_unique<char[]>(kCopyChunk);
  char* const buf = owned.get();
  for (;;) {
    const ssize_t got = ::read(in, buf, kCopyChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(os_error_text(errno));
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = ::write(out.get(), buf + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(os_error_text(errno));
      done += n;
    }
  }
  if (::close(out.release()) != 0 && errno != EINTR) return fail(os_error_text(errno));
  return ok_status();
}

int move_no_replace(int from_dir, const char* from, int to_dir, const char* to, NoReplaceMove first) {
  if (first == NoReplaceMove::Rename) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (!refused_by_file_system(errno) || errno == EPERM) return errno;
    first = NoReplaceMove::Link;
  }
  if (first == NoReplaceMove::Link) {
    if (::linkat(from_dir, from, to_dir, to, 0) == 0) {
      ::unlinkat(from_dir, from, 0);
      return 0;
    }
    // FAT and some network file systems have no hard links.
    if (!refused_by_file_system(errno)) return errno;
  }
  // The exclusive create takes the name atomically; the rename then replaces only that claim.
  const int claim = ::openat(to_dir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (claim < 0) return errno;
  ::close(claim);
  if (::renameat(from_dir, from, to_dir, to) == 0) return 0;
  const int err = errno;
  ::unlinkat(to_dir, to, 0);
  return err;
}

Status create_dir_all(const std::string& path) {
  auto r = catch_as_failure([&]() -> Status {
    if (path.empty()) return ok_status();
    // The system would read the path cut short at the NUL.
    if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return fail(os_error_text(ec.value()));
    return ok_status();
  });
  if (!r) return std::move(r).take_error();
  return std::move(r).value();
}

Status copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return fail(os_error_text(errno));
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) return fail(os_error_text(errno));
  return copy_to_end(in.get(), std::move(out));
}

void remove_file_quietly(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

void remove_tree_quietly(const std::filesystem::path& p) {
  (void)catch_as_failure([&] {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    return 0;
  });
}

std::string path_text(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

}  // namespace velq
