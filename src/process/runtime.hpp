#pragma once
// The async runtime of the back end: command tasks run off the main thread; blocking work inside a
// task runs through run_blocking so that a crash in it becomes a failure text, not a dead process.
#include <exception>
#include <functional>
#include <type_traits>

#include "text/os_error.hpp"
#include "text/result.hpp"

namespace velq {

// Starts fn on a worker thread of its own; nothing waits for it. Tasks may block for as long as a
// child program runs, so each gets a thread rather than a slot in a fixed pool.
void spawn_task(std::function<void()> fn);

// Runs blocking work and hands back its result; an exception thrown by it reads
// "background task failed" to the caller, as a blocking task that could not finish.
template <class F>
auto run_blocking(F&& fn) -> Result<std::invoke_result_t<F>> {
  try {
    return std::forward<F>(fn)();
  } catch (...) {
    return fail(kBackgroundTaskFailed);
  }
}

}  // namespace velq
