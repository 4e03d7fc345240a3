#pragma once
// Whether this installation may update itself. A program folder that the system's package manager
// owns is updated by that package manager: unpacking over it would leave its records wrong, and a
// later upgrade or removal would undo or break ours.
#include <filesystem>
#include <string>

#include "text/result.hpp"

namespace velq::update {

// Where dpkg keeps the file lists of installed packages.
inline constexpr const char* kDpkgInfoDir = "/var/lib/dpkg/info";

// Fails with a text for the user (naming `new_version`) when `install_dir` is package-managed:
// under /usr (but not /usr/local), or named with its executable in a dpkg file list of our
// package under `dpkg_info`; or when the user cannot write to it.
Status check_self_update(const std::filesystem::path& install_dir, const std::string& new_version,
                         const std::filesystem::path& dpkg_info = kDpkgInfoDir);

}  // namespace velq::update
