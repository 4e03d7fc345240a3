#pragma once
// Names of the files a job writes: a user pattern with {name}, {tool} and {n}, made safe as a file
// name and moved to a name that is free in the output folder when it is chosen.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/shared_rules.hpp"

namespace velq {

// Expands a pattern into a file stem. Reads nothing from the file system.
// A tool or number that is empty takes one neighbouring separator with it ("-", "_", " ", ".");
// "/", "\", ":" and control characters become "-"; a result that is blank falls back to `name`.
// Not shortened: output_path fits the whole file name.
std::string render_name(std::string_view pattern, std::string_view name, std::string_view tool,
                        std::optional<std::uint64_t> number);

// A path in `folder` whose name was free when it was chosen: the rendered stem plus "." and `ext`,
// with "-2", "-3", ... before the extension when taken, or the next free {n} when the pattern has
// one and no part number is given. A name that would pass MAX_NAME_BYTES loses the end of the
// input's name (whole characters) rather than its tool word, number or suffix. Creates nothing;
// only reads metadata of the candidates. `ext` must not hold "/" (callers refuse such extensions).
std::filesystem::path output_path(const std::filesystem::path& folder, std::string_view pattern,
                                  std::string_view name, std::string_view tool,
                                  std::optional<std::uint64_t> part, std::string_view ext);

// Whether `s` would name nothing visible: only White_Space and default-ignorable characters such as
// U+200B or U+FEFF, or nothing at all. A blank pattern or result falls back like an empty one.
bool is_blank(std::string_view s);

}  // namespace velq
