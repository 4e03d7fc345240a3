#include "jobs/registries.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <set>

namespace velq {
namespace {

struct Cancelled {
  std::mutex mu;
  std::set<std::string> ids;
};
struct Running {
  std::mutex mu;
  std::map<std::string, ChildHandle> handles;
};

// Created on first use and never destroyed, so that threads still running at exit find them.
Cancelled& cancelled() {
  static Cancelled* c = new Cancelled;
  return *c;
}
Running& running() {
  static Running* r = new Running;
  return *r;
}

[[noreturn]] void fatal_under_lock(const char* what) {
  std::fprintf(stderr, "fatal: failure while holding a job registry lock: %s\n", what);
  std::abort();
}

// Runs fn under the lock; anything escaping while it is held ends the process, so the registry
// is never seen half-changed.
template <class M, class F>
auto locked(M& m, F&& fn) {
  std::lock_guard lock(m);
  try {
    return fn();
  } catch (const std::exception& e) {
    fatal_under_lock(e.what());
  } catch (...) {
    fatal_under_lock("unknown exception");
  }
}

}  // namespace

void mark_cancelled(const std::string& id) {
  auto& c = cancelled();
  locked(c.mu, [&] { c.ids.insert(id); });
}

bool is_cancelled(const std::string& id) {
  auto& c = cancelled();
  return locked(c.mu, [&] { return c.ids.count(id) > 0; });
}

void clear_cancelled(const std::string& id) {
  auto& c = cancelled();
  locked(c.mu, [&] { c.ids.erase(id); });
}

void register_running(const std::string& id, ChildHandle handle) {
  auto& r = running();
  // A handle replaced here is released (not killed) after the lock is let go.
  ChildHandle replaced = locked(r.mu, [&] {
    auto it = r.handles.find(id);
    if (it == r.handles.end()) {
      r.handles.emplace(id, std::move(handle));
      return ChildHandle(nullptr, -1);
    }
    ChildHandle old = std::move(it->second);
    it->second = std::move(handle);
    return old;
  });
  std::move(replaced).release();
}

void unregister_running(const std::string& id) {
  auto& r = running();
  ChildHandle taken = locked(r.mu, [&] {
    auto it = r.handles.find(id);
    if (it == r.handles.end()) return ChildHandle(nullptr, -1);
    ChildHandle h = std::move(it->second);
    r.handles.erase(it);
    return h;
  });
  std::move(taken).release();
}

bool take_and_kill(const std::string& id) {
  auto& r = running();
  return locked(r.mu, [&] {
    auto it = r.handles.find(id);
    if (it == r.handles.end()) return false;
    ChildHandle h = std::move(it->second);
    r.handles.erase(it);
    // kill closes stdin too, also when the kill itself fails; its failure is of no interest here.
    (void)std::move(h).kill();
    return true;
  });
}

bool is_running(const std::string& id) {
  auto& r = running();
  return locked(r.mu, [&] { return r.handles.count(id) > 0; });
}

void stop_job(const std::string& id) {
  // Mark first, so whoever sees the program end because of the kill finds the id marked.
  mark_cancelled(id);
  take_and_kill(id);
}

}  // namespace velq
