/*
 * Small checks on path texts and addresses, each standing alone: the file name of a path, a
 * regular-file test, the app's data folder and matching of external schemes.
 */
#include "text/paths.hpp"

#include <array>
#include <sys/stat.h>

#include <glib.h>

namespace velq {

std::optional<std::string_view> last_component(std::string_view path) {
  std::string_view name;
  for (std::size_t i = 0; i <= path.size();) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view piece = path.substr(i, j - i);
    // Example: "a/b/./" yields "b", since the "." and the empty pieces are skipped; "a/.." yields
    // "..", refused below.
    if (!piece.empty() && piece != ".") name = piece;
    i = j + 1;
  }
  if (name.empty() || name == "..") return std::nullopt;
  return name;
}

bool is_regular_file_at(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::filesystem::path app_data_folder(std::string_view identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / std::string(identifier);
}

bool is_external_address(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http:", "https:", "mailto:", "tel:"};
  for (std::string_view scheme : kSchemes)
    if (uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0) return true;
  return false;
}

}  // namespace velq
