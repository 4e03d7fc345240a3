#pragma once
// The async runtime of the back end: command tasks run off the main thread.
#include <functional>

namespace velq {

// Starts fn on a worker thread of its own; nothing waits for it. Tasks may block for as long as a
// child program runs, so each gets a thread rather than a slot in a fixed pool.
void spawn_task(std::function<void()> fn);

}  // namespace velq
