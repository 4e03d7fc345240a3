/*
 * Decides whether the program folder may be replaced by this program's own updater.
 * package_managed treats the folder as system-owned when its resolved path lies under /usr but
 * outside /usr/local, or when the owner query claims the executable. It asks first about the path
 * as given, then about the resolved one. check_self_update applies that test, then requires write
 * access to the resolved folder, and returns a message for the user on either refusal.
 */
#include "update/install_origin.hpp"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "process/launcher.hpp"
#include "update/install.hpp"

namespace velq::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDpkgQuery = "/usr/bin/dpkg-query";
constexpr auto kQueryTimeLimit = std::chrono::seconds(10);

// Compares whole path components, so "/usr/local/bin" is under both "/usr" and "/usr/local", while
// "/usrx" is under neither; a `dir` shorter than `top` is not under it.
bool under(const fs::path& dir, const fs::path& top) {
  auto d = dir.begin();
  for (auto t = top.begin(); t != top.end(); ++t, ++d)
    if (d == dir.end() || *d != *t) return false;
  return true;
}

// dpkg-query takes its argument as a pattern: the wildcard characters and the backslash are
// escaped so that the path matches only itself.
std::string literal_pattern(const std::string& path) {
  std::string out;
  for (char c : path) {
    // For example "/opt/a*b" becomes "/opt/a\*b".
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

bool dpkg_owns(const fs::path& file) {
  if (!file.is_absolute()) return false;
  auto child = start_child(ToolCommand{kDpkgQuery, {"-S", literal_pattern(file.string())}},
                           LaunchOptions{.stdin_pipe = false, .time_limit = kQueryTimeLimit});
  if (!child) return false;
  std::move(child->handle).release();
  // "package: /path" for an owned file; status 1 and a message on stderr for any other.
  bool named = false;
  std::optional<int> code;
  while (auto ev = child->events.next()) {
    if (auto* line = std::get_if<StdoutLine>(&*ev)) {
      std::string_view text = line->bytes;
      if (text.ends_with('\n')) text.remove_suffix(1);
      // Diversion lines also end in ": /path", so they are skipped and only ownership lines count.
      const bool diversion = text.starts_with("diversion ") || text.starts_with("local diversion ");
      if (!diversion && text.ends_with(": " + file.string())) named = true;
    } else if (auto* end = std::get_if<Exited>(&*ev)) {
      // A timed-out query leaves `code` empty, which makes the result false whatever the output
      // was.
      if (!end->timed_out) code = end->code;
    }
  }
  return named && code == 0;
}

bool package_managed(const fs::path& install_dir, const PackageOwnerQuery& owns) {
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(install_dir, ec);
  if (ec) dir = install_dir.lexically_normal();
  if (under(dir, "/usr") && !under(dir, "/usr/local")) return true;
  if (owns(install_dir / kProgramFile)) return true;
  // The resolved path is asked about only when it differs, which spares a second dpkg-query run
  // for a folder reached without links.
  return dir != install_dir && owns(dir / kProgramFile);
}

Status check_self_update(const fs::path& install_dir, const std::string& new_version, const PackageOwnerQuery& owns) {
  if (package_managed(install_dir, owns))
    return fail("This installation belongs to the system's package manager and cannot update itself: "
                "download version " + new_version + " from the website and install it the same way");
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(install_dir, ec);
  if (ec) dir = install_dir.lexically_normal();
  // access() tests the resolved folder with the real user's rights.
  if (::access(dir.c_str(), W_OK) != 0)
    return fail("This installation cannot update itself, because its folder " + dir.string() +
                " is not writable: install version " + new_version +
                " the way it was installed, with the system's package manager or by your administrator");
  return ok_status();
}

}  // namespace velq::update
