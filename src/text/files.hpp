#pragma once
// Writing files whole: descriptors that close themselves, copying between descriptors, and moving
// a finished file to its name without ever replacing an entry that is there. Beside them, the
// small steps: making a folder, copying into a new file, removing without a fuss.
#include <filesystem>
#include <string>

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

// Creates a folder and its missing parents; "" is nothing to create. Errors are the system's text
// ("... (os error N)"), or "background task failed" when the file-system library throws.
Status create_dir_all(const std::string& path);
// Copies `from` into `to`, a new file (never an existing one, never through a link).
Status copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes one file; failures ignored.
void remove_file_quietly(const std::filesystem::path& file);
// Removes a folder tree; failures ignored.
void remove_tree_quietly(const std::filesystem::path& p);

// A path as text for the page: invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace velq
