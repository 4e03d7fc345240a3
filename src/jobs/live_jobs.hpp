#pragma once
// The jobs under way, by id: how the page's stop and the app's end reach a job's control.
// The table's lock is held for one change or lookup, plus the stops of the controls it finds; a
// control's own lock is taken inside the table's, never the other way round.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "jobs/job_control.hpp"

namespace velq {

class LiveJobs {
 public:
  // Stops every live job under `id` (two windows may run the same id); an id without a job is
  // left alone, so a stop that comes before a job or after it never reaches a later run.
  void stop(const std::string& id);
  // The app is ending: every live job is stopped and so is every job that starts from now on; the
  // jobs get up to `grace` to end (removing what they were writing), then the work folders they
  // still hold are removed.
  void end_all(std::chrono::milliseconds grace);
  // Whether a live job under `id` has a program of that role registered, waiting up to `wait` for
  // one to be (tests and diagnostics).
  bool is_running(const std::string& id, ChildRole role = ChildRole::Step,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(0));

 private:
  friend class LiveJob;
  std::shared_ptr<JobControl> enter(std::string id, JobControl::RegistrationHook hook);
  void leave(const std::shared_ptr<JobControl>& control);

  std::mutex mu_;
  std::condition_variable left_;
  std::multimap<std::string, std::shared_ptr<JobControl>> jobs_;
  bool ending_ = false;
};

// The process's table, which stop_job and the app's end use.
LiveJobs& live_jobs();

// One job's place in a table, from construction to destruction; its control starts unstopped
// (stopped once the app is ending).
class LiveJob {
 public:
  explicit LiveJob(std::string id, JobControl::RegistrationHook before_registration = {},
                   LiveJobs& table = live_jobs());
  ~LiveJob();
  LiveJob(const LiveJob&) = delete;
  LiveJob& operator=(const LiveJob&) = delete;

  JobControl& control() const { return *control_; }

 private:
  LiveJobs& table_;
  std::shared_ptr<JobControl> control_;
};

// The stop_job command's body.
void stop_job(const std::string& id);
// The app's end: no program of a job outlives it, and no work folder is left.
void end_all_jobs(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

}  // namespace velq
