#pragma once
// Reading the update package: a gzip-compressed tar archive (ustar, with pax and GNU long-name
// extensions) holding the program folder's files.
#include <filesystem>

#include "text/result.hpp"

namespace velq::update {

// Extracts regular files and folders of `archive` into `dest` (an existing, empty folder). Refuses
// the whole archive on an absolute path, a ".." component, a link or a special file, and on any
// damage; what was written before the refusal is left for the caller to remove.
Status extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace velq::update
