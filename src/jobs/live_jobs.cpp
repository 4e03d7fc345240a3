/*
 * Keeps a table of the jobs under way as a multimap from job id to a shared JobControl, all behind
 * one mutex. A LiveJob enters the table on construction and leaves it on destruction, and each
 * leave wakes the condition variable that end_all waits on. Once end_all has set the ending flag,
 * every later entry starts stopped. After the grace period, the work folders of jobs still in the
 * table are removed outside the lock. stop and is_running look jobs up by id, so every job sharing
 * that id is reached.
 */
#include "jobs/live_jobs.hpp"

#include <set>
#include <thread>
#include <vector>

namespace velq {

std::shared_ptr<JobControl> LiveJobs::enter(std::string id, JobControl::RegistrationHook hook) {
  auto control = std::make_shared<JobControl>(id, std::move(hook));
  std::lock_guard lock(mu_);
  // Under the lock, so that the app's end either finds this job or this job sees the end.
  if (ending_) control->stop();
  // A multimap, so a second job under the same id is added beside the first, not in its place.
  jobs_.emplace(std::move(id), control);
  return control;
}

void LiveJobs::leave(const std::shared_ptr<JobControl>& control) {
  {
    std::lock_guard lock(mu_);
    auto [from, to] = jobs_.equal_range(control->id());
    for (auto it = from; it != to; ++it) {
      // Compared by pointer, so only this job's entry goes, even when another job shares its id.
      if (it->second == control) {
        jobs_.erase(it);
        break;
      }
    }
  }
  // Sent after the lock is released; end_all's wait rechecks whether the table is empty.
  left_.notify_all();
}

void LiveJobs::stop(const std::string& id) {
  std::lock_guard lock(mu_);
  auto [from, to] = jobs_.equal_range(id);
  for (auto it = from; it != to; ++it) it->second->stop();
}

void LiveJobs::end_all(std::chrono::milliseconds grace) {
  std::set<std::filesystem::path> left;
  {
    std::unique_lock lock(mu_);
    ending_ = true;
    for (const auto& [id, control] : jobs_) control->stop();
    // While waiting, the lock is released so leave can erase entries. The wait returns early once
    // the table is empty, or after `grace` with stragglers still in it.
    left_.wait_for(lock, grace, [&] { return jobs_.empty(); });
    for (const auto& [id, control] : jobs_) left.merge(control->work_folders());
  }
  // Removed outside the table's lock; the error_code keeps a failed removal from throwing, and the
  // failure is ignored.
  for (const auto& folder : left) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

bool LiveJobs::is_running(const std::string& id, ChildRole role, std::chrono::milliseconds wait) {
  // The job may not have entered yet: look again until the time is up.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The controls are copied out so that each control's is_running runs without holding the
    // table's lock.
    std::vector<std::shared_ptr<JobControl>> found;
    {
      std::lock_guard lock(mu_);
      auto [from, to] = jobs_.equal_range(id);
      for (auto it = from; it != to; ++it) found.push_back(it->second);
    }
    for (const auto& control : found)
      if (control->is_running(role)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Polls every 5 ms. With a wait of 0 there is exactly one look.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

LiveJobs& live_jobs() {
  // Never destroyed, so that job threads still running at exit find it.
  static LiveJobs* table = new LiveJobs;
  return *table;
}

LiveJob::LiveJob(std::string id, JobControl::RegistrationHook before_registration, LiveJobs& table)
    : table_(table), control_(table.enter(std::move(id), std::move(before_registration))) {}

LiveJob::~LiveJob() { table_.leave(control_); }

void stop_job(const std::string& id) { live_jobs().stop(id); }

void end_all_jobs(std::chrono::milliseconds grace) { live_jobs().end_all(grace); }

}  // namespace velq
