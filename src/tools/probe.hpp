#pragma once
// A file's length in seconds, from the "Duration:" line the converter prints about its input.
#include <filesystem>

#include "text/result.hpp"

namespace velq {

Result<double> probe_duration(const std::filesystem::path& ffmpeg, const std::filesystem::path& input);

}  // namespace velq
