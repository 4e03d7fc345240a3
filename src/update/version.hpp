#pragma once
// Semantic versions (major.minor.patch[-pre][+build]) and their precedence: only a strictly newer
// version counts as an update.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velq::update {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
  std::string build;             // ignored for precedence
};

// Accepts an optional leading "v" ("v1.2.0"); anything else that is not a semantic version gives
// nothing.
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0 or >0 as a has lower, equal or higher precedence than b.
int compare_semver(const SemVer& a, const SemVer& b);

// True when `candidate` is a newer version than `current`; false when either is not a version.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace velq::update
