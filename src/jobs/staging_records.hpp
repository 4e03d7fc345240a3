#pragma once
// Records of the staging folders in use, one small file each in the app's data folder, so that
// the next start removes the folders a crash or a kill left. A record is locked for as long as
// its folder is in use; the lock ends with the process, however it ends, and so tells a
// leftover from a folder of a running app.
#include <filesystem>
#include <string>

#include "text/files.hpp"

namespace velq {

class StagingRecord {
 public:
  // Records the staging folder `folder` (a full path). Keeps no record (and fails nothing) when
  // no record folder is set or it cannot be written: the job works without one.
  explicit StagingRecord(const std::string& folder);
  ~StagingRecord();  // the folder is gone: the record goes
  StagingRecord(const StagingRecord&) = delete;
  StagingRecord& operator=(const StagingRecord&) = delete;

 private:
  std::filesystem::path file_;
  UniqueFd fd_;
};

// Where the records are kept; until it is set (or when it is empty) none is kept.
void set_staging_record_folder(std::filesystem::path folder);
// Removes the staging folders that earlier runs of the app left behind, and their records; those
// of a running app (this one or another) are left alone.
void remove_staging_leftovers();

}  // namespace velq
