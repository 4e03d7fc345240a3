#pragma once
// The updater's network access: HTTPS GETs through libsoup, for use on a worker thread.
#include <memory>

#include "update/updater.hpp"

namespace velq {

// A fetcher with its own session; use it on one thread (each call blocks that thread).
std::unique_ptr<update::Fetcher> make_https_fetcher();

}  // namespace velq
