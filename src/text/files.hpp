#pragma once
// Writing files whole: descriptors that close themselves, copying between descriptors, and moving
// a finished file to its name without ever replacing an entry that is there.
#include "text/result.hpp"

namespace velq {

// Owns one file descriptor; closes it on destruction. -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Copies `in` from its current offset to its end into `out`, then closes `out` (a file system may
// report a failed write only there). Failures are the system's text ("No space left on device
// (os error 28)").
Status copy_to_end(int in, UniqueFd out);

// The ways of moving a file without replacing: the first the file system accepts is used.
enum class NoReplaceMove {
  Rename,  // renameat2 with RENAME_NOREPLACE
  Link,    // a hard link to the new name, then the old name unlinked
  Claim,   // the new name created exclusively, then renamed over by the file
};

// Moves the entry `from` of folder `from_dir` to the name `to` in folder `to_dir` unless an entry
// named `to` exists there (a file, a folder, a symbolic link, dangling or not): then EEXIST.
// Gives 0 or the errno of the failure. `first` skips the ways before it (tests).
int move_no_replace(int from_dir, const char* from, int to_dir, const char* to,
                    NoReplaceMove first = NoReplaceMove::Rename);

}  // namespace velq
