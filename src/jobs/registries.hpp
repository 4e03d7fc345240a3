#pragma once
// The two process-wide job registries. CANCELLED_JOBS: ids whose stop was requested.
// RUNNING_JOBS: id -> the handle of the program that job is running (at most one per id).
// Each operation is one short hold of its own registry's lock; the two locks are never held
// together. A failure while a lock is held ends the process (fatal), so no lock is found broken.
#include <string>

#include "platform/sys/launcher.hpp"

namespace velq {

// CANCELLED_JOBS
void mark_cancelled(const std::string& id);
bool is_cancelled(const std::string& id);
void clear_cancelled(const std::string& id);

// RUNNING_JOBS
// Puts `handle` under `id`; a handle already there is released (its program keeps running).
void register_running(const std::string& id, ChildHandle handle);
// Takes the id's handle out, if any, and releases it without killing.
void unregister_running(const std::string& id);
// Takes the id's handle out; if there was one, kills its program (failure ignored) and releases
// it, all before the lock is let go. True when there was a handle.
bool take_and_kill(const std::string& id);
// Whether a handle is registered under `id` (tests and diagnostics).
bool is_running(const std::string& id);

// stop_job's body: mark, then take and kill.
void stop_job(const std::string& id);

}  // namespace velq
