/*
 * Keeps one small record file per staging folder in a folder set at runtime, and lets a later
 * start remove folders whose owner has ended. The StagingRecord constructor creates a file whose
 * random name ends in the process id, locks it exclusively, then writes the folder path and a
 * newline. The destructor unlinks the file before closing it. remove_staging_leftovers lists the
 * ".rec" entries and hands each to remove_leftover, which acts only on records it can lock at once
 * and that are still linked. The record folder is read and written only under g_mu.
 */
#include "jobs/staging_records.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <climits>
#include <mutex>
#include <vector>

#include "jobs/staging.hpp"

namespace velq {
namespace {

constexpr std::string_view kSuffix = ".rec";

std::mutex g_mu;
std::filesystem::path g_folder;

std::filesystem::path record_folder() {
  std::lock_guard lock(g_mu);
  return g_folder;
}

std::string record_name() {
  unsigned char bytes[8] = {};
  // A short or failed read fills the bytes from the pid and the time instead.
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != sizeof bytes)
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(::getpid() * 31 + i + ::time(nullptr));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char b : bytes) name += {kHex[b >> 4], kHex[b & 15]};
  name += std::to_string(::getpid());
  return name + std::string(kSuffix);
}

bool write_all(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string read_small(int fd) {
  std::string text;
  char buf[512];
  // Stops once more than PATH_MAX bytes are gathered, so at most PATH_MAX + 512 bytes are read.
  while (text.size() <= PATH_MAX) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// The staging folder a record names, when its owner has ended.
void remove_leftover(int records, const std::string& entry) {
  UniqueFd fd(::openat(records, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return;
  // Held by a running app: its folder is in use.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  struct stat st {};
  // Removed by its owner in the meantime.
  if (::fstat(fd.get(), &st) != 0 || st.st_nlink == 0) return;
  std::string path = read_small(fd.get());
  // Only a path ending in "\n" is acted on; without it, only the record itself is removed.
  if (!path.empty() && path.back() == '\n') {
    path.pop_back();
    const std::filesystem::path folder(path);
    UniqueFd parent(::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent) remove_staging_folder(parent.get(), folder.filename().string());
  }
  ::unlinkat(records, entry.c_str(), 0);
}

}  // namespace

StagingRecord::StagingRecord(const std::string& folder) {
  const auto records = record_folder();
  if (records.empty()) return;
  std::error_code ec;
  // Errors are ignored here; the mkdir below decides whether records can be kept.
  std::filesystem::create_directories(records.parent_path(), ec);
  // Paths of the user's folders: the user's own business.
  if (::mkdir(records.c_str(), 0700) != 0 && errno != EEXIST) return;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto file = records / record_name();
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return;
    // Locked before it names anything, so that a start-up sweep never takes it for a leftover;
    // a sweep that came first, between the creation and the lock, has removed it.
    struct stat st {};
    if (::flock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &st) != 0) {
      ::unlink(file.c_str());
      return;
    }
    // A link count of 0 means a sweep unlinked the file between its creation and the lock: a new
    // name is tried, three times at most.
    if (st.st_nlink == 0) continue;
    if (!write_all(fd.get(), folder + "\n")) {
      ::unlink(file.c_str());
      return;
    }
    file_ = file;
    fd_ = std::move(fd);
    return;
  }
}

StagingRecord::~StagingRecord() {
  if (!fd_) return;
  ::unlink(file_.c_str());
  fd_.reset();
}

void set_staging_record_folder(std::filesystem::path folder) {
  std::lock_guard lock(g_mu);
  g_folder = std::move(folder);
}

void remove_staging_leftovers() {
  const auto folder = record_folder();
  if (folder.empty()) return;
  UniqueFd records(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!records) return;
  std::vector<std::string> entries;
  if (DIR* d = ::fdopendir(::dup(records.get()))) {
    while (const dirent* e = ::readdir(d)) {
      const std::string entry = e->d_name;
      // A name that is only ".rec" is skipped.
      if (entry.size() > kSuffix.size() && entry.ends_with(kSuffix)) entries.push_back(entry);
    }
    ::closedir(d);
  }
  for (const auto& entry : entries) remove_leftover(records.get(), entry);
}

}  // namespace velq
