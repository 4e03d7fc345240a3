#include "process/runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velq {

void spawn_task(std::function<void()> fn) {
  std::thread([fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      // A task answers its own call; an escape here is a bug, never a reason to take the app down.
      std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
  }).detach();
}

}  // namespace velq
