/*
 * Calls a path audio when the extension of its last component, lower-cased, matches an entry of
 * the shared extension list.
 */
#include "tools/audio_ext.hpp"

#include <string>

#include "text/paths.hpp"
#include "text/unicode.hpp"

namespace velq {

bool is_audio_file(std::string_view path) {
  const auto name = last_component(path);
  if (!name) return false;
  const std::size_t dot = name->rfind('.');
  // A name with no dot, or with only a leading one such as ".mp3", has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = unicode_lower(name->substr(dot + 1));
  for (std::string_view known : AUDIO_EXTENSIONS)
    if (ext == known) return true;
  return false;
}

}  // namespace velq
