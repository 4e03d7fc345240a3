#pragma once
// One job's stop. The job's programs are registered with its control while they run; a stop marks
// the job stopped and kills them. The mark and the programs share one lock, so a program that is
// registered after the stop is killed at once instead of running on: no stop slips past a start.
// A failure while the lock is held ends the process (fatal), so the control is never seen half-changed.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "process/launcher.hpp"
#include "text/result.hpp"

namespace velq {

// What a stopped job answers; the page takes it as "back to waiting", not as a failure.
inline constexpr std::string_view STOPPED_TEXT = "Stopped";
inline Error stopped_failure() { return fail(std::string(STOPPED_TEXT)); }

// Which of a job's programs a handle is: the program of a step, or the job's duration probe
// (which may run beside the first step).
enum class ChildRole { Step, Probe };

class JobControl {
 public:
  // Runs at the start of every registration, before the handle is stored and before the stop is
  // looked at: lets a test land a stop in the gap between a runner's stop check and its registration.
  using RegistrationHook = std::function<void(JobControl&)>;

  explicit JobControl(std::string id, RegistrationHook before_registration = {});
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  const std::string& id() const { return id_; }

  // Marks the job stopped, then kills its registered programs (failures ignored). The mark stays.
  void stop();
  bool stopped() const;

  // Keeps `handle` in the role's place while its program runs; a handle already there is released
  // (its program keeps running). When the job is stopped already, the program is killed instead.
  void register_program(ChildHandle handle, ChildRole role = ChildRole::Step);
  // Takes the role's handle out, if any, and releases it without killing.
  void unregister_program(ChildRole role = ChildRole::Step);
  // Kills the role's program without marking the job stopped: the one registered now, and any
  // registered in that role from now on (one that was starting when its caller gave up on it).
  void kill_role(ChildRole role);
  // Whether a program of that role is registered, waiting up to `wait` for one to be (tests).
  bool is_running(ChildRole role = ChildRole::Step,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;

  // A temporary folder of the job's own, which the app's end removes if the job has not by then.
  void hold_work_folder(const std::filesystem::path& folder);
  void release_work_folder(const std::filesystem::path& folder);
  std::set<std::filesystem::path> work_folders() const;

 private:
  ChildHandle& slot(ChildRole role) { return role == ChildRole::Probe ? probe_ : step_; }
  bool& killed(ChildRole role) { return role == ChildRole::Probe ? probe_killed_ : step_killed_; }

  const std::string id_;
  const RegistrationHook before_registration_;
  mutable std::mutex mu_;
  mutable std::condition_variable registered_;
  bool stopped_ = false;
  bool step_killed_ = false;
  bool probe_killed_ = false;
  ChildHandle step_{nullptr, -1};
  ChildHandle probe_{nullptr, -1};
  std::set<std::filesystem::path> work_folders_;
};

}  // namespace velq
