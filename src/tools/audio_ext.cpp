#include "tools/audio_ext.hpp"

#include <string>

#include "text/unicode.hpp"

namespace velq {

bool is_audio_file(std::string_view path) {
  // The file name: the last component, with empty and "." components dropped.
  std::string_view name;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view piece = path.substr(i, j - i);
    if (!piece.empty() && piece != ".") name = piece;
    i = j + 1;
  }
  if (name.empty() || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = unicode_lower(name.substr(dot + 1));
  for (std::string_view known : AUDIO_EXTENSIONS)
    if (ext == known) return true;
  return false;
}

}  // namespace velq
