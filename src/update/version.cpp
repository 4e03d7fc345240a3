/*
 * Parses semantic version texts into SemVer and ranks them by precedence, keeping the build part
 * but never comparing it. parse_semver peels off the build after '+', then the pre-release after
 * the first '-', and checks the three numeric core fields last. compare_semver orders by the core
 * numbers first, then by the pre-release identifiers. is_newer_version combines the two, so an
 * unparsable side on either end means no update.
 */
#include "update/version.hpp"

#include <algorithm>

namespace velq::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric field: digits, no leading zero (except "0" itself), fits in 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // Nineteen digits are at most 9999999999999999999, below the 64-bit limit, so the loop below
  // cannot overflow; any 20-digit field is refused even when it would fit.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

bool identifier_ok(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty pieces are kept: "1..2" gives "1", "", "2", so doubled or trailing separators are then
// rejected by identifier_ok or number.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    // Numeric identifiers compare by value; no leading zeros, so length decides first.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // With equal lengths the text comparison is a numeric one: "10" against "9" is settled by
    // length, "12" against "19" by the text.
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  SemVer v;
  // The build is split off first because '+' comes after the pre-release; its identifiers may have
  // leading zeros, unlike numeric pre-release ones.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (std::string_view id : split(build, '.'))
      if (!identifier_ok(id)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first '-' starts the pre-release, and identifiers split on '.' alone, so "1.0.0-rc-1"
  // gives the single identifier "rc-1".
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      if (!identifier_ok(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A pre-release ranks below the release it leads to.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  // When the shared leading identifiers are equal, the longer list ranks higher: 1.0.0-alpha is
  // below 1.0.0-alpha.1.
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (const int c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  const auto a = parse_semver(candidate), b = parse_semver(current);
  return a && b && compare_semver(*a, *b) > 0;
}

}  // namespace velq::update
