#include "jobs/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "jobs/staging_records.hpp"
#include "text/os_error.hpp"

namespace velq {
namespace {

constexpr int kNameTries = 16;
constexpr const char* kFolderGone = "Cannot save output: the output folder was moved or removed during the job";

std::string random_name() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12];
  for (size_t got = 0; got < sizeof bytes;) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // Without random bytes the name is still unique enough: mkdir refuses a taken one.
    if (n < 0) {
      for (size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(::getpid() + i * 131 + ::time(nullptr));
      break;
    }
    got += static_cast<size_t>(n);
  }
  std::string name(STAGING_PREFIX);
  for (unsigned char b : bytes) name += kChars[b % (sizeof kChars - 1)];
  return name;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `path` still reaches the folder open as `fd`.
bool still_there(const std::string& path, int fd) {
  struct stat by_path {}, by_fd {};
  return ::stat(path.c_str(), &by_path) == 0 && ::fstat(fd, &by_fd) == 0 && same_file(by_path, by_fd);
}

}  // namespace

void remove_staging_folder(int parent, const std::string& name) {
  if (name.rfind(STAGING_PREFIX, 0) != 0 || name.find('/') != std::string::npos) return;
  UniqueFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!dir || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) return;
  // Only files are staged; anything else in there is not ours to remove, and keeps the folder.
  std::vector<std::string> entries;
  if (DIR* d = ::fdopendir(::dup(dir.get()))) {
    while (const dirent* e = ::readdir(d)) {
      const std::string entry = e->d_name;
      if (entry != "." && entry != "..") entries.push_back(entry);
    }
    ::closedir(d);
  }
  for (const auto& entry : entries) ::unlinkat(dir.get(), entry.c_str(), 0);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

Staging::Staging(std::string output_dir, UniqueFd output_fd)
    : output_dir_(std::move(output_dir)), output_fd_(std::move(output_fd)) {}

Staging::Staging(Staging&& o) noexcept
    : output_dir_(std::move(o.output_dir_)),
      output_fd_(std::move(o.output_fd_)),
      name_(std::move(o.name_)),
      fd_(std::move(o.fd_)),
      record_(std::move(o.record_)) {}

Staging::~Staging() {
  if (fd_) {
    fd_.reset();
    remove_staging_folder(output_fd_.get(), name_);
  }
}

Result<Staging> Staging::open(const std::string& output_dir) {
  UniqueFd out(::open(output_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out) return fail("Cannot save output: " + os_error_text(errno));
  Staging s(output_dir, std::move(out));
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = random_name();
    // The record comes first, so that no moment exists in which the folder is there unrecorded.
    auto record = std::make_unique<StagingRecord>((std::filesystem::path(output_dir) / name).string());
    if (::mkdirat(s.output_fd_.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return fail("Cannot save output: " + os_error_text(errno));
    }
    s.name_ = std::move(name);
    s.record_ = std::move(record);
    s.fd_.reset(::openat(s.output_fd_.get(), s.name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!s.fd_) {
      const int err = errno;
      ::unlinkat(s.output_fd_.get(), s.name_.c_str(), AT_REMOVEDIR);
      return fail("Cannot save output: " + os_error_text(err));
    }
    return s;
  }
  return fail("Cannot save output: " + os_error_text(EEXIST));
}

std::filesystem::path Staging::path_of(const std::filesystem::path& file_name) const {
  return std::filesystem::path(output_dir_) / name_ / file_name;
}

void Staging::discard(const std::filesystem::path& file_name) { ::unlinkat(fd_.get(), file_name.c_str(), 0); }

Result<std::filesystem::path> Staging::publish(const std::filesystem::path& file_name,
                                               const std::function<std::filesystem::path()>& choose) {
  // The result was written in the folder open here; a folder now under that name is another one.
  if (!still_there(output_dir_, output_fd_.get())) return fail(kFolderGone);
  std::filesystem::path refused;
  for (;;) {
    const std::filesystem::path target = choose();
    const std::string name = target.filename().string();
    const int err = move_no_replace(fd_.get(), file_name.c_str(), output_fd_.get(), name.c_str());
    if (err == EEXIST && target != refused) {
      // Taken since it was chosen: the naming rules see it now and move on.
      refused = target;
      continue;
    }
    if (err != 0) return fail("Cannot save output: " + os_error_text(err));
    // What is answered must be there, under the answered path.
    struct stat by_path {}, by_fd {};
    if (::lstat(target.c_str(), &by_path) != 0 || ::fstatat(output_fd_.get(), name.c_str(), &by_fd, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(by_path.st_mode) || !same_file(by_path, by_fd)) {
      ::unlinkat(output_fd_.get(), name.c_str(), 0);
      return fail(kFolderGone);
    }
    return target;
  }
}

}  // namespace velq
