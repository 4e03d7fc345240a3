#pragma once
// The page's asset table, generated at build time from the page's build output.
#include <span>

#include "shell/assets.hpp"

namespace velq {
std::span<const EmbeddedAsset> embedded_assets();
}  // namespace velq
