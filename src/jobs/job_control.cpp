#include "jobs/job_control.hpp"

#include <exception>

#include "process/fatal.hpp"

namespace velq {
namespace {

// Runs fn under the lock; anything escaping while it is held ends the process.
template <class F>
auto locked(std::mutex& mu, F&& fn) {
  std::lock_guard lock(mu);
  try {
    return fn();
  } catch (const std::exception& e) {
    fatal(std::string("fatal: failure while holding a job's stop lock: ") + e.what());
  } catch (...) {
    fatal("fatal: failure while holding a job's stop lock: unknown exception");
  }
}

// kill closes stdin too, also when the kill itself fails; its failure is of no interest here.
void kill_quietly(ChildHandle& handle) {
  if (!handle.empty()) (void)std::move(handle).kill();
}

}  // namespace

JobControl::JobControl(std::string id, RegistrationHook before_registration)
    : id_(std::move(id)), before_registration_(std::move(before_registration)) {}

void JobControl::stop() {
  // Marked first, so whoever sees a program end because of the kill finds the job stopped.
  locked(mu_, [&] {
    stopped_ = true;
    kill_quietly(step_);
    kill_quietly(probe_);
  });
}

bool JobControl::stopped() const {
  return locked(mu_, [&] { return stopped_; });
}

void JobControl::register_program(ChildHandle handle, ChildRole role) {
  if (before_registration_) before_registration_(*this);
  // A handle replaced here is released (not killed) after the lock is let go.
  ChildHandle replaced = locked(mu_, [&] {
    // A stop between the runner's check and this registration found nothing to kill.
    if (stopped_ || killed(role)) {
      kill_quietly(handle);
      return ChildHandle(nullptr, -1);
    }
    ChildHandle old = std::move(slot(role));
    slot(role) = std::move(handle);
    return old;
  });
  registered_.notify_all();
  std::move(replaced).release();
}

void JobControl::unregister_program(ChildRole role) {
  ChildHandle taken = locked(mu_, [&] { return std::move(slot(role)); });
  std::move(taken).release();
}

void JobControl::kill_role(ChildRole role) {
  locked(mu_, [&] {
    killed(role) = true;
    kill_quietly(slot(role));
  });
}

bool JobControl::is_running(ChildRole role, std::chrono::milliseconds wait) const {
  std::unique_lock lock(mu_);
  return registered_.wait_for(lock, wait, [&] { return !(role == ChildRole::Probe ? probe_ : step_).empty(); });
}

void JobControl::hold_work_folder(const std::filesystem::path& folder) {
  locked(mu_, [&] { work_folders_.insert(folder); });
}

void JobControl::release_work_folder(const std::filesystem::path& folder) {
  locked(mu_, [&] { work_folders_.erase(folder); });
}

std::set<std::filesystem::path> JobControl::work_folders() const {
  return locked(mu_, [&] { return work_folders_; });
}

}  // namespace velq
