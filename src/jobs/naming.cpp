#include "jobs/naming.hpp"

#include <sys/stat.h>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace velq {
namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos).append(to);
    pos = hit + from.size();
  }
  if (pos == 0) return;
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

// An empty token goes together with one separator beside it, left side first for each separator.
void drop_empty_token(std::string& s, std::string_view token) {
  for (std::string_view sep : TOKEN_SEPARATORS) {
    replace_all(s, std::string(sep) + std::string(token), "");
    replace_all(s, std::string(token) + std::string(sep), "");
  }
}

// Characters that would change the folder or confuse file managers become "-".
std::string map_characters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto [c, len] = decode_utf8_at(s, i);
    if (c == '/' || c == '\\' || c == ':' || (c != kNotUtf8 && is_control(c))) out += '-';
    else out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// Free when nothing is there: a folder is taken, and so is a link, dangling or not, since a result
// is moved to its name without replacing whatever is there.
bool is_free(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) != 0;
}

std::filesystem::path candidate(const std::filesystem::path& folder, const std::string& stem, std::string_view ext) {
  std::string file = stem;
  file += '.';
  file.append(ext);
  return folder / file;
}

struct Fitted {
  std::string stem;
  bool whole;  // every token shows in full: at most the name was shortened
};

// The stem for a file name that ends in `tail_bytes` more bytes (collision suffix, dot and
// extension), so that the whole name stays within the file system's limit. The input's name is
// shortened first, since the tool word and the numbers tell results apart; only when the pattern's
// own text is too long is the rendered stem itself cut.
Fitted fit_stem(std::string_view pattern, std::string_view name, std::string_view tool,
                std::optional<std::uint64_t> number, std::size_t tail_bytes) {
  const std::size_t budget = MAX_NAME_BYTES > tail_bytes ? MAX_NAME_BYTES - tail_bytes : 0;
  std::string full = render_name(pattern, name, tool, number);
  if (full.size() <= budget) return {std::move(full), true};
  for (std::size_t cut = name.size(); cut-- > 1;) {
    if (!is_cluster_boundary(name, cut)) continue;
    std::string stem = render_name(pattern, name.substr(0, cut), tool, number);
    if (stem.size() <= budget && !is_blank(stem)) return {std::move(stem), true};
  }
  std::string_view cut = utf8_prefix_within(full, budget);
  // Not even one character fits beside an extension that long: the writer reports the name.
  if (cut.empty()) cut = utf8_prefix_within(full, decode_utf8_at(full, 0).len);
  return {std::string(cut), false};
}

}  // namespace

bool is_blank(std::string_view s) { return is_invisible(s); }

std::string render_name(std::string_view pattern, std::string_view name, std::string_view tool,
                        std::optional<std::uint64_t> number) {
  std::string s(pattern);
  if (tool.empty()) drop_empty_token(s, TOOL_TOKEN);
  if (!number) drop_empty_token(s, NUMBER_TOKEN);
  replace_all(s, NAME_TOKEN, name);
  replace_all(s, TOOL_TOKEN, tool);
  replace_all(s, NUMBER_TOKEN, number ? std::to_string(*number) : std::string());
  std::string mapped = map_characters(s);
  if (is_blank(mapped)) return std::string(name);
  return mapped;
}

std::filesystem::path output_path(const std::filesystem::path& folder, std::string_view pattern,
                                  std::string_view name, std::string_view tool,
                                  std::optional<std::uint64_t> part, std::string_view ext) {
  const std::string_view effective = is_blank(pattern) ? DEFAULT_NAME_PATTERN : pattern;
  const std::size_t dot_ext = 1 + ext.size();
  std::optional<std::uint64_t> number = part;
  if (!part && effective.find(NUMBER_TOKEN) != std::string_view::npos) {
    for (std::uint64_t c = 1;; ++c) {
      Fitted fitted = fit_stem(effective, name, tool, c, dot_ext);
      if (!fitted.whole) {
        // The number was cut off with the pattern's text, so counting would try one name forever:
        // the collision suffix, which is never cut, counts instead.
        number = c;
        break;
      }
      auto p = candidate(folder, fitted.stem, ext);
      if (is_free(p)) return p;
    }
  }
  for (std::int64_t i = 1;; ++i) {
    const std::string suffix = i == 1 ? std::string() : "-" + std::to_string(i);
    auto p = candidate(folder, fit_stem(effective, name, tool, number, suffix.size() + dot_ext).stem + suffix, ext);
    if (is_free(p)) return p;
  }
}

}  // namespace velq
