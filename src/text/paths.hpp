#pragma once
// Path texts: their file name, whether they name a regular file, and the app's data folder.
#include <filesystem>
#include <optional>
#include <string_view>

namespace velq {

// The last component of a path text; empty and "." components do not count, and a path that
// ends in ".." (or has no component) names no file.
std::optional<std::string_view> last_component(std::string_view path);

// Whether `path` names a regular file, links followed; any failure to examine it is false, and so
// is a path holding a NUL, which the system would read cut short.
bool is_regular_file_at(const std::filesystem::path& path);

// The app's own data folder: the user's data folder (XDG_DATA_HOME, else ~/.local/share) joined
// with the app's identifier.
std::filesystem::path app_data_folder(std::string_view identifier);

// The addresses the desktop opens rather than the app: web, mail and telephone, by their scheme
// in any letter case.
bool is_external_address(std::string_view uri);

}  // namespace velq
