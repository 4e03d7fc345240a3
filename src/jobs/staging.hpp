#pragma once
// A job's results are written under hidden names, in a folder of the job's own inside the output
// folder, and appear under their own names only once complete: moved there by an operation that
// never replaces an entry, to the next free name when another job took the chosen one meanwhile.
// A record of each such folder in the app's data folder lets the next start remove what a crash
// left behind.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "text/files.hpp"
#include "text/result.hpp"

namespace velq {

// How the hidden folders begin; the rest of the name is random.
inline constexpr std::string_view STAGING_PREFIX = ".velquarion-";

class StagingRecord;

// Keeps one staging folder while it lives: the folder itself (removed with what is still in it on
// destruction) and its record.
class Staging {
 public:
  // Makes a new hidden folder, readable by the user only, in `output_dir` (a full path to an
  // existing folder). Fails with "Cannot save output: {system text}".
  static Result<Staging> open(const std::string& output_dir);
  Staging(Staging&&) noexcept;
  Staging& operator=(Staging&&) = delete;
  ~Staging();

  // Where a program writes the result that will be named `file_name` (a single component, which
  // keeps the extension the converter reads the format from).
  std::filesystem::path path_of(const std::filesystem::path& file_name) const;

  // Moves the staged `file_name` to the path `choose` gives (a name in the output folder, chosen
  // by the naming rules). When that name is taken meanwhile, `choose` is asked again. Fails with
  // "Cannot save output: ..." when the output folder is no longer the one the result was written
  // in (moved or removed during the job), or the move fails. A success names a regular file.
  Result<std::filesystem::path> publish(const std::filesystem::path& file_name,
                                        const std::function<std::filesystem::path()>& choose);

  // Removes a file staged so far.
  void discard(const std::filesystem::path& file_name);

 private:
  Staging(std::string output_dir, UniqueFd output_fd);

  std::string output_dir_;
  UniqueFd output_fd_;
  std::string name_;
  UniqueFd fd_;
  std::unique_ptr<StagingRecord> record_;
};

// Removes the staging folder `name` of the folder `parent` and the files in it. A name without
// STAGING_PREFIX, a link, or a folder of another owner is left alone.
void remove_staging_folder(int parent, const std::string& name);

}  // namespace velq
