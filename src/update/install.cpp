#include "update/install.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "update/archive.hpp"
#include "text/os_error.hpp"

namespace velq::update {
namespace {

namespace fs = std::filesystem;

const std::string kCannot = "Could not install the update: ";

// A fresh folder inside `dir` (same file system, so renames out of it are atomic).
Result<fs::path> make_temp_folder(const fs::path& dir, const std::string& stem) {
  std::string templ = (dir / (stem + "XXXXXX")).string();
  if (!mkdtemp(templ.data())) return fail(kCannot + os_error_text(errno));
  return fs::path(templ);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Removes a folder when it goes out of scope.
struct FolderGuard {
  fs::path path;
  ~FolderGuard() {
    if (!path.empty()) remove_quietly(path);
  }
};

// The package root: the unpacked folder, or its one top-level folder when the program sits there.
Result<fs::path> package_root(const fs::path& unpacked) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(unpacked / kProgramFile, ec))) return unpacked;
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(unpacked, ec)) entries.push_back(e.path());
  if (entries.size() == 1 && fs::is_directory(fs::symlink_status(entries[0], ec)) &&
      fs::is_regular_file(fs::symlink_status(entries[0] / kProgramFile, ec)))
    return entries[0];
  return fail(std::string("The update package does not hold ") + kProgramFile);
}

struct Swap {
  std::string name;
  bool had_old = false;
  bool placed = false;
};

// Undoes the swaps made so far, newest first; false when an old file could not be put back.
bool roll_back(const std::vector<Swap>& swaps, const fs::path& install_dir, const fs::path& backup) {
  bool all_back = true;
  for (auto it = swaps.rbegin(); it != swaps.rend(); ++it) {
    std::error_code ec;
    if (it->placed) fs::remove_all(install_dir / it->name, ec);
    if (it->had_old) {
      fs::rename(backup / it->name, install_dir / it->name, ec);
      if (ec) all_back = false;
    }
  }
  return all_back;
}

}  // namespace

Status install_package(const fs::path& package, const fs::path& install_dir, const InstallHooks& hooks) {
  auto staging = make_temp_folder(install_dir, ".velquarion-update-");
  if (!staging) return std::move(staging).take_error();
  FolderGuard staging_guard{*staging};
  if (auto s = extract_tar_gz(package, *staging); !s) return s;
  auto root = package_root(*staging);
  if (!root) return std::move(root).take_error();

  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(*root, ec)) names.push_back(e.path().filename().string());
  if (ec) return fail(kCannot + os_error_text(ec.value()));
  // The program itself last, so that a failure with the other files never reaches it.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if ((a == kProgramFile) != (b == kProgramFile)) return b == kProgramFile;
    return a < b;
  });

  auto backup = make_temp_folder(install_dir, ".velquarion-backup-");
  if (!backup) return std::move(backup).take_error();
  FolderGuard backup_guard{*backup};

  std::vector<Swap> swaps;
  for (const std::string& name : names) {
    Status step = hooks.before_replace ? hooks.before_replace(name) : ok_status();
    if (step) {
      Swap swap{name};
      const fs::path target = install_dir / name;
      if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        fs::rename(target, *backup / name, ec);
        if (ec) step = fail(kCannot + os_error_text(ec.value()));
        else swap.had_old = true;
      }
      if (step) {
        fs::rename(*root / name, target, ec);
        if (ec) step = fail(kCannot + os_error_text(ec.value()));
        else swap.placed = true;
      }
      swaps.push_back(swap);
    }
    if (!step) {
      if (roll_back(swaps, install_dir, *backup)) return step;
      // Never delete the only copy of the old files.
      backup_guard.path.clear();
      return fail(step.error() + "; the previous files are kept in " + backup->string());
    }
  }
  return ok_status();
}

}  // namespace velq::update
