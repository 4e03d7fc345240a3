#pragma once
// Path texts: their file name, and whether they name a regular file.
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

// The addresses the desktop opens rather than the app: web, mail and telephone, by their scheme
// in any letter case.
bool is_external_address(std::string_view uri);

}  // namespace velq
