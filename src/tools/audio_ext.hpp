#pragma once
// Deciding by name alone whether a path is an audio file.
#include <string_view>

#include "tools/shared_rules.hpp"

namespace velq {

// True when the Unicode-lower-cased extension of the path's file name is one of AUDIO_EXTENSIONS.
// No file-system access.
bool is_audio_file(std::string_view path);

}  // namespace velq
