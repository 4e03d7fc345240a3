#pragma once
// Deciding by name alone whether a path is an audio file.
#include <array>
#include <string_view>

namespace velq {

inline constexpr std::array<std::string_view, 42> AUDIO_EXTENSIONS{
    "wav", "mp3", "m4a", "aac", "flac", "ogg", "oga", "opus", "wma", "aiff", "aif", "aifc", "caf", "au",
    "snd", "w64", "amr", "awb", "3ga", "mp2", "mp1", "mka", "weba", "spx", "ac3", "eac3", "dts", "m4b",
    "m4r", "wv",  "ape", "tta", "tak", "mpc", "dsf", "mlp", "thd", "voc", "gsm", "oma", "at3", "ra"};

// True when the Unicode-lower-cased extension of the path's file name is one of AUDIO_EXTENSIONS.
// No file-system access.
bool is_audio_file(std::string_view path);

}  // namespace velq
