#include "jobs/work_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "process/sys_call.hpp"
#include "text/os_error.hpp"
#include "text/utf8.hpp"

namespace velq {
namespace {

constexpr const char* JOB_PREFIX = "job-";
// Below this much free space the temporary folder counts as full: a program that stopped for
// lack of room leaves at most a block or two.
constexpr unsigned long long NEARLY_FULL_BYTES = 1ull << 20;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string create_error(int err) { return "Cannot create temp folder: " + os_error_text(err); }

bool parse_number(std::string_view text, unsigned long long& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The process a job folder's name records: "job-<pid>-<start>-<random>".
std::optional<ProcessStamp> owner_of(std::string_view name) {
  if (!name.starts_with(JOB_PREFIX)) return std::nullopt;
  name.remove_prefix(std::strlen(JOB_PREFIX));
  const size_t a = name.find('-');
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = name.find('-', a + 1);
  if (b == std::string_view::npos || b + 1 == name.size()) return std::nullopt;
  unsigned long long pid = 0;
  unsigned long long start = 0;
  if (!parse_number(name.substr(0, a), pid) || !parse_number(name.substr(a + 1, b - a - 1), start) || pid == 0)
    return std::nullopt;
  return ProcessStamp{static_cast<long>(pid), start};
}

// Six letters or digits; names only need to differ, mkdirat tells when one is taken.
std::string random_suffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned long long> counter{0};
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    unsigned long long x = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    for (auto& b : bytes) {
      b = static_cast<unsigned char>(x);
      x = (x >> 8) | (x << 56);
    }
  }
  std::string s;
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

}  // namespace

std::optional<ProcessStamp> process_stamp(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  // The command name in parentheses may hold spaces and ")"; the fields after the last ")" do not.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X" || state == "x") return std::nullopt;
  // Fields 4 to 21, then the start time (field 22).
  std::string skip;
  for (int i = 4; i <= 21; ++i) fields >> skip;
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return ProcessStamp{pid, start};
}

WorkRoot::WorkRoot(std::filesystem::path temp_dir, uid_t owner)
    : path_(std::move(temp_dir) / (std::string(TEMP_ROOT_NAME) + "-" + std::to_string(owner))), owner_(owner) {}

WorkRoot::WorkRoot(std::filesystem::path temp_dir) : WorkRoot(std::move(temp_dir), ::geteuid()) {}

namespace {

// Why a root with this status may not be used; none when it may.
std::optional<std::string> why_not_private(const struct stat& st, uid_t owner) {
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != owner) return "it belongs to another user";
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("other users have access to it (mode ") + mode + ")";
  }
  return std::nullopt;
}

// Opens the root without following a link and checks what was opened: a folder of `owner` that
// group and others cannot enter.
Result<int> open_private_root(const std::filesystem::path& root, uid_t owner) {
  auto unusable = [&](const std::string& why) {
    return fail("Cannot use temp folder " + utf8_lossy(root.native()) + ": " + why);
  };
  struct stat st {};
  const int fd = VELQ_SYS(open, root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link, a file, or another user's folder that this one may not even open.
    const int err = errno;
    if (::lstat(root.c_str(), &st) == 0)
      if (auto why = why_not_private(st, owner)) return unusable(*why);
    return fail(create_error(err));
  }
  Fd owned(fd);
  if (::fstat(fd, &st) != 0) return fail(create_error(errno));
  if (auto why = why_not_private(st, owner)) return unusable(*why);
  return owned.release();
}

}  // namespace

Result<std::filesystem::path> WorkRoot::make_job_folder() const {
  if (path_.native().find('\0') != std::string::npos) return fail(create_error(EINVAL));
  if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) {
    const int err = errno;
    return fail(note_if_full(create_error(err), err));
  }
  auto opened = open_private_root(path_, owner_);
  if (!opened) return std::move(opened).take_error();
  Fd root(opened.value());
  const auto self = process_stamp(::getpid());
  const std::string stem = std::string(JOB_PREFIX) + std::to_string(::getpid()) + "-" +
                           std::to_string(self ? self->start : 0) + "-";
  for (int tries = 0;; ++tries) {
    const std::string name = stem + random_suffix();
    if (::mkdirat(root.get(), name.c_str(), 0700) == 0) return path_ / name;
    const int err = errno;
    if (err != EEXIST || tries >= 100) return fail(note_if_full(create_error(err), err));
  }
}

std::vector<std::filesystem::path> WorkRoot::remove_stale_job_folders() const {
  std::vector<std::filesystem::path> removed;
  // Without our own stamp, /proc cannot tell a living owner from a gone one.
  if (!process_stamp(::getpid())) return removed;
  auto opened = open_private_root(path_, owner_);
  if (!opened) return removed;
  DIR* dir = ::fdopendir(opened.value());
  if (!dir) {
    ::close(opened.value());
    return removed;
  }
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const auto owner = owner_of(e->d_name);
    if (owner && process_stamp(owner->pid) != owner) stale.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const auto& name : stale) {
    std::error_code ec;
    std::filesystem::remove_all(path_ / name, ec);
    if (!ec) removed.push_back(path_ / name);
  }
  return removed;
}

std::string WorkRoot::note_if_full(std::string text, int err) const {
  bool full = err == ENOSPC || err == EDQUOT;
  // The programs' own words for it, in English and in the app's language.
  for (int e : {ENOSPC, EDQUOT}) {
    char buf[256];
    const char* local = strerror_r(e, buf, sizeof buf);
    full = full || text.find(local) != std::string::npos;
  }
  full = full || text.find("No space left on device") != std::string::npos ||
         text.find("Disk quota exceeded") != std::string::npos;
  struct statvfs fs {};
  if (!full && ::statvfs(path_.c_str(), &fs) == 0)
    full = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < NEARLY_FULL_BYTES ||
           (fs.f_files > 0 && fs.f_favail == 0);
  if (full) text += " (the temporary folder " + utf8_lossy(path_.native()) + " is full)";
  return text;
}

void remove_stale_work_folders(const std::filesystem::path& temp_dir) {
  (void)WorkRoot(temp_dir).remove_stale_job_folders();
}

}  // namespace velq
