#pragma once
// The two process-wide job registries. CANCELLED_JOBS: ids whose stop was requested.
// RUNNING_JOBS: id -> the handles of the programs that job is running: at most one step program
// and one duration probe per id (the probe may run beside the first step).
// Each operation is one short hold of its own registry's lock; the two locks are never held
// together. A failure while a lock is held ends the process (fatal), so no lock is found broken.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "process/launcher.hpp"

namespace velq {

// CANCELLED_JOBS
void mark_cancelled(const std::string& id);
bool is_cancelled(const std::string& id);
void clear_cancelled(const std::string& id);

// RUNNING_JOBS
// Which of a job's programs a handle is: the program of a step, or the job's duration probe.
enum class ChildRole { Step, Probe };
// Puts `handle` under `id` in the role's place; a handle already there is released (its program
// keeps running).
void register_running(const std::string& id, ChildHandle handle, ChildRole role = ChildRole::Step);
// Takes the id's handle of that role out, if any, and releases it without killing.
void unregister_running(const std::string& id, ChildRole role = ChildRole::Step);
// Takes the id's handles out; kills their programs (failures ignored) and releases them, all
// before the lock is let go. True when there was a handle.
bool take_and_kill(const std::string& id);
// Whether a handle of that role is registered under `id`, waiting up to `wait` for one to be
// (tests and diagnostics).
bool is_running(const std::string& id, ChildRole role = ChildRole::Step,
                std::chrono::milliseconds wait = std::chrono::milliseconds(0));

// Test seam: called with the id on every registration, before the handle is stored. Lets a test
// land a stop in the gap between a runner's stop check and its registration. Empty to remove.
void set_registration_hook(std::function<void(const std::string&)> hook);

// Jobs under way, so that the app's end can wait for them to tidy up.
void job_began();
void job_ended();
// A job's own temporary folder, removed at the app's end if the job has not removed it by then.
void remember_work_folder(const std::filesystem::path& folder);
void forget_work_folder(const std::filesystem::path& folder);

// The app is ending: from now on every id counts as stopped, so no further program starts; every
// registered program is killed; the jobs get up to `grace` to end (removing what they were
// writing), and work folders still left are removed.
void end_all_jobs(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

// stop_job's body: mark, then take and kill.
void stop_job(const std::string& id);

}  // namespace velq
