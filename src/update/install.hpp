#pragma once
// Installing a verified package into the program folder without ever leaving a half-installed
// program: everything is unpacked into a fresh folder beside the program first, then each file is
// swapped in by rename; any failure puts the old files back.
#include <filesystem>
#include <functional>
#include <string>

#include "text/result.hpp"

namespace velq::update {

// The program's own executable, which every package must hold.
inline constexpr const char* kProgramFile = "velquarion-audio";

struct InstallHooks {
  // Called before each top-level entry is swapped in; a failure aborts the install there (lets
  // tests make a replacement fail midway).
  std::function<Status(const std::string& name)> before_replace;
};

// `package` is a .tar.gz whose root (or single top-level folder) holds velquarion-audio and the
// other files of the program folder. Files of `install_dir` that the package does not hold stay.
Status install_package(const std::filesystem::path& package, const std::filesystem::path& install_dir,
                       const InstallHooks& hooks = {});

}  // namespace velq::update
