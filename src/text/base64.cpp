#include "text/base64.hpp"

#include <glib.h>

namespace velq {

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
  gchar* text = g_base64_encode(data, size);
  std::string out(text);
  g_free(text);
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  // GLib's decoder skips what it does not know and stops at the first "=", so a damaged text
  // would decode to something shorter instead of failing: the shape is checked first.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\n' && c != '\r') clean += c;
  const std::size_t pad = clean.ends_with("==") ? 2 : clean.ends_with('=') ? 1 : 0;
  if (clean.size() % 4 != 0) return fail("not valid base64");
  for (std::size_t i = 0; i + pad < clean.size(); ++i)
    if (!g_ascii_isalnum(clean[i]) && clean[i] != '+' && clean[i] != '/') return fail("not valid base64");
  gsize len = 0;
  guchar* bytes = g_base64_decode(clean.c_str(), &len);
  std::string out(reinterpret_cast<const char*>(bytes), len);
  g_free(bytes);
  return out;
}

}  // namespace velq
