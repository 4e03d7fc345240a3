/*
 * Locates the converter by checking candidates in order: the shipped name beside the executable,
 * the fixed system paths, then each PATH piece. The default search is taken from the running
 * process, and tests can pass their own.
 */
#include "tools/ffmpeg.hpp"

#include <cstdlib>

#include "process/launcher.hpp"
#include "text/paths.hpp"

namespace velq {

FfmpegSearch default_ffmpeg_search() {
  FfmpegSearch s;
  // An unknown executable folder only skips the shipped candidate; the search goes on.
  if (auto dir = executable_dir()) s.exe_dir = *dir;
  s.fixed = {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"};
  if (const char* p = std::getenv("PATH")) s.path_var = std::string(p);
  return s;
}

std::optional<std::filesystem::path> find_ffmpeg_in(const FfmpegSearch& search) {
  if (search.exe_dir) {
    std::filesystem::path shipped = *search.exe_dir / kShippedFfmpegName;
    if (is_regular_file_at(shipped)) return shipped;
  }
  for (const std::string& fixed : search.fixed)
    if (is_regular_file_at(fixed)) return std::filesystem::path(fixed);
  if (!search.path_var) return std::nullopt;
  // Every piece counts, empty ones too: an empty piece is the working folder (the bare name).
  const std::string& var = *search.path_var;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = var.find(':', i);
    if (j == std::string::npos) j = var.size();
    std::string candidate = var.substr(i, j - i);
    // "/usr/bin" becomes "/usr/bin/ffmpeg", "/bin/" keeps its slash, and an empty piece gives the
    // bare "ffmpeg".
    if (!candidate.empty() && candidate.back() != '/') candidate += '/';
    candidate += "ffmpeg";
    if (is_regular_file_at(candidate)) return std::filesystem::path(candidate);
    // A trailing ':' still yields one more empty piece: "a:" tries "a/ffmpeg" and then "ffmpeg".
    if (j == var.size()) break;
    i = j + 1;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_ffmpeg() { return find_ffmpeg_in(default_ffmpeg_search()); }

}  // namespace velq
