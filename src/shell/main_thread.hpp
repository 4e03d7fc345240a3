#pragma once
#include <functional>

namespace velq {
// The one way from any thread onto the main thread: runs fn there, from the main loop.
void post_main(std::function<void()> fn);
}  // namespace velq
