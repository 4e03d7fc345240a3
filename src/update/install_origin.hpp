#pragma once
// Whether this installation may update itself. A program folder that the system's package manager
// owns is updated by that package manager: unpacking over it would leave its records wrong, and a
// later upgrade or removal would undo or break ours.
#include <filesystem>
#include <functional>
#include <string>

#include "text/result.hpp"

namespace velq::update {

// Whether an installed package of the system's package manager owns `file`. Tests replace it.
using PackageOwnerQuery = std::function<bool(const std::filesystem::path& file)>;

// Asks dpkg (`dpkg-query -S FILE`, the package manager's own interface, rather than its database
// files). No dpkg on the machine, or no answer within a few seconds: not owned.
bool dpkg_owns(const std::filesystem::path& file);

// Package-managed: under /usr (but not /usr/local), or the executable in `install_dir` (as given
// or with its links resolved) is owned by an installed package.
bool package_managed(const std::filesystem::path& install_dir, const PackageOwnerQuery& owns = dpkg_owns);

// Fails with a text for the user (naming `new_version`) when `install_dir` is package-managed or
// when the user cannot write to it.
Status check_self_update(const std::filesystem::path& install_dir, const std::string& new_version,
                         const PackageOwnerQuery& owns = dpkg_owns);

}  // namespace velq::update
