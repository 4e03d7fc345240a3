#pragma once
// Work folders of jobs that need files of their own (noise removal): a root private to the user,
// "velquarion-<uid>" in the system temporary folder, and below it one fresh folder per job.
// The root holds decoded audio, so it is only used when it is a real folder that belongs to the
// user and that no one else may enter; a shared name would let another user read the audio or
// lock everyone else out. A job folder's name records the process that made it, so that a later
// start removes what a killed app left behind, and never what a living one still uses.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "text/result.hpp"

namespace velq {

inline constexpr const char* TEMP_ROOT_NAME = "velquarion";

// One process, named so that a reused pid is not taken for it: its pid and its start time in
// clock ticks after boot (the 22nd field of /proc/PID/stat).
struct ProcessStamp {
  long pid = 0;
  unsigned long long start = 0;
  bool operator==(const ProcessStamp&) const = default;
};
// The stamp of a process that exists and has not ended (a zombie has ended); none when it does
// not, or when /proc cannot tell.
std::optional<ProcessStamp> process_stamp(long pid);

class WorkRoot {
 public:
  // The root for user `owner` inside the system temporary folder `temp_dir`.
  WorkRoot(std::filesystem::path temp_dir, uid_t owner);
  // The root of the user the process runs as.
  explicit WorkRoot(std::filesystem::path temp_dir);

  const std::filesystem::path& path() const { return path_; }

  // Creates the root when it is missing (mode 0700), checks it, and makes a new folder inside it
  // (mode 0700) that no other job or process gets. Errors: "Cannot create temp folder: {system
  // text}", or "Cannot use temp folder {root}: {why}" for a root that is not private.
  Result<std::filesystem::path> make_job_folder() const;

  // Removes the job folders whose process has ended; gives the folders removed. A missing root,
  // or one that is not private, is left as it is, and nothing is removed when /proc cannot tell
  // which processes live.
  std::vector<std::filesystem::path> remove_stale_job_folders() const;

  // The failure text of a step that wrote into the root, with a note naming the root when its
  // file system is full (`err`, the text or the free space says so), so that it is not mistaken
  // for the output folder.
  std::string note_if_full(std::string text, int err = 0) const;

 private:
  std::filesystem::path path_;
  uid_t owner_;
};

// The start-up clean-up: the stale job folders of this user's root in `temp_dir`.
void remove_stale_work_folders(const std::filesystem::path& temp_dir);

}  // namespace velq
