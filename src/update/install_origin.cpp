#include "update/install_origin.hpp"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "update/install.hpp"

namespace velq::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPackageName = "velquarion-audio";

bool under(const fs::path& dir, const fs::path& top) {
  auto d = dir.begin();
  for (auto t = top.begin(); t != top.end(); ++t, ++d)
    if (d == dir.end() || *d != *t) return false;
  return true;
}

// dpkg names the list "velquarion-audio.list", or "velquarion-audio:<arch>.list" for a package
// installed for another architecture.
bool listed_by_dpkg(const fs::path& exe, const fs::path& dpkg_info) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dpkg_info, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPackageName) || !name.ends_with(".list")) continue;
    const char after = name[std::char_traits<char>::length(kPackageName)];
    if (after != '.' && after != ':') continue;
    std::ifstream list(entry.path());
    for (std::string line; std::getline(list, line);)
      if (line == exe.native()) return true;
  }
  return false;
}

}  // namespace

Status check_self_update(const fs::path& install_dir, const std::string& new_version, const fs::path& dpkg_info) {
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(install_dir, ec);
  if (ec) dir = install_dir.lexically_normal();
  const bool managed = (under(dir, "/usr") && !under(dir, "/usr/local")) ||
                       listed_by_dpkg(install_dir / kProgramFile, dpkg_info) ||
                       (dir != install_dir && listed_by_dpkg(dir / kProgramFile, dpkg_info));
  if (managed)
    return fail("This installation is updated by the system's package manager: install version " + new_version +
                " with your system's software updater");
  if (::access(dir.c_str(), W_OK) != 0)
    return fail("This installation cannot update itself, because its folder " + dir.string() +
                " is not writable: install version " + new_version +
                " the way it was installed, with the system's package manager or by your administrator");
  return ok_status();
}

}  // namespace velq::update
