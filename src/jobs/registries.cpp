#include "jobs/registries.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "process/fatal.hpp"

namespace velq {
namespace {

struct Cancelled {
  std::mutex mu;
  std::set<std::string> ids;
};
struct Handles {
  ChildHandle step{nullptr, -1};
  ChildHandle probe{nullptr, -1};

  ChildHandle& of(ChildRole role) { return role == ChildRole::Probe ? probe : step; }
  bool empty() const { return step.empty() && probe.empty(); }
};
struct Running {
  std::mutex mu;
  std::condition_variable registered;
  std::map<std::string, Handles> handles;
  std::function<void(const std::string&)> hook;
};
// Jobs under way and the work folders they hold; tidied at the app's end.
struct Active {
  std::mutex mu;
  std::condition_variable changed;
  int jobs = 0;
  std::set<std::filesystem::path> folders;
};
std::atomic<bool> ending{false};

// Created on first use and never destroyed, so that threads still running at exit find them.
Cancelled& cancelled() {
  static Cancelled* c = new Cancelled;
  return *c;
}
Running& running() {
  static Running* r = new Running;
  return *r;
}
Active& active() {
  static Active* a = new Active;
  return *a;
}

// Runs fn under the lock; anything escaping while it is held ends the process, so the registry
// is never seen half-changed.
template <class M, class F>
auto locked(M& m, F&& fn) {
  std::lock_guard lock(m);
  try {
    return fn();
  } catch (const std::exception& e) {
    fatal(std::string("fatal: failure while holding a job registry lock: ") + e.what());
  } catch (...) {
    fatal("fatal: failure while holding a job registry lock: unknown exception");
  }
}

}  // namespace

void mark_cancelled(const std::string& id) {
  auto& c = cancelled();
  locked(c.mu, [&] { c.ids.insert(id); });
}

bool is_cancelled(const std::string& id) {
  if (ending.load()) return true;
  auto& c = cancelled();
  return locked(c.mu, [&] { return c.ids.count(id) > 0; });
}

void clear_cancelled(const std::string& id) {
  auto& c = cancelled();
  locked(c.mu, [&] { c.ids.erase(id); });
}

void register_running(const std::string& id, ChildHandle handle, ChildRole role) {
  auto& r = running();
  std::function<void(const std::string&)> hook = locked(r.mu, [&] { return r.hook; });
  if (hook) hook(id);
  // A handle replaced here is released (not killed) after the lock is let go.
  ChildHandle replaced = locked(r.mu, [&] {
    ChildHandle& slot = r.handles[id].of(role);
    ChildHandle old = std::move(slot);
    slot = std::move(handle);
    return old;
  });
  r.registered.notify_all();
  std::move(replaced).release();
}

void unregister_running(const std::string& id, ChildRole role) {
  auto& r = running();
  ChildHandle taken = locked(r.mu, [&] {
    auto it = r.handles.find(id);
    if (it == r.handles.end()) return ChildHandle(nullptr, -1);
    ChildHandle h = std::move(it->second.of(role));
    if (it->second.empty()) r.handles.erase(it);
    return h;
  });
  std::move(taken).release();
}

bool take_and_kill(const std::string& id) {
  auto& r = running();
  return locked(r.mu, [&] {
    auto it = r.handles.find(id);
    if (it == r.handles.end()) return false;
    Handles h = std::move(it->second);
    r.handles.erase(it);
    // kill closes stdin too, also when the kill itself fails; its failure is of no interest here.
    for (ChildHandle* c : {&h.step, &h.probe})
      if (!c->empty()) (void)std::move(*c).kill();
    return true;
  });
}

bool is_running(const std::string& id, ChildRole role, std::chrono::milliseconds wait) {
  auto& r = running();
  std::unique_lock lock(r.mu);
  return r.registered.wait_for(lock, wait, [&] {
    auto it = r.handles.find(id);
    return it != r.handles.end() && !it->second.of(role).empty();
  });
}

void set_registration_hook(std::function<void(const std::string&)> hook) {
  auto& r = running();
  locked(r.mu, [&] { r.hook = std::move(hook); });
}

void job_began() {
  auto& a = active();
  locked(a.mu, [&] { ++a.jobs; });
}

void job_ended() {
  auto& a = active();
  locked(a.mu, [&] { --a.jobs; });
  a.changed.notify_all();
}

void remember_work_folder(const std::filesystem::path& folder) {
  auto& a = active();
  locked(a.mu, [&] { a.folders.insert(folder); });
}

void forget_work_folder(const std::filesystem::path& folder) {
  auto& a = active();
  locked(a.mu, [&] { a.folders.erase(folder); });
  a.changed.notify_all();
}

void end_all_jobs(std::chrono::milliseconds grace) {
  ending.store(true);
  auto& r = running();
  std::vector<std::string> ids = locked(r.mu, [&] {
    std::vector<std::string> v;
    for (const auto& [id, h] : r.handles) v.push_back(id);
    return v;
  });
  for (const auto& id : ids) take_and_kill(id);

  auto& a = active();
  std::set<std::filesystem::path> left;
  {
    std::unique_lock lock(a.mu);
    a.changed.wait_for(lock, grace, [&] { return a.jobs <= 0 && a.folders.empty(); });
    left = a.folders;
  }
  for (const auto& folder : left) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

void stop_job(const std::string& id) {
  // Mark first, so whoever sees the program end because of the kill finds the id marked.
  mark_cancelled(id);
  take_and_kill(id);
}

}  // namespace velq
