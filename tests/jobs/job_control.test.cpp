/*
 * Tests how the child programs of a running job are tracked and stopped. A JobControl holds one
 * registered program per role (the step, or a probe) plus a stopped flag. LiveJob enters a
 * JobControl under an id in a LiveJobs table, by default the process's own live_jobs(), and
 * stop_job reaches every live job under that id. A kill sends SIGKILL to the child's whole process
 * group, while replacing or unregistering a program only closes its stdin. Children are started
 * from small shell scripts, and their events (stdout lines, then an exit) are drained to see how
 * each one ended.
 */
#include "jobs/job_control.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "jobs/commands.hpp"
#include "jobs/live_jobs.hpp"
#include "support/test_support.hpp"

namespace velq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_script;

// What an ended child produced: its stdout lines, and its exit if one was seen.
struct Ended {
  std::vector<std::string> out;
  std::optional<Exited> exited;
};

// Reads until next returns nothing, so this blocks until the child's event stream ends.
Ended drain(ChildEvents& events) {
  Ended e;
  while (auto ev = events.next()) {
    if (auto* o = std::get_if<StdoutLine>(&*ev)) e.out.push_back(o->bytes);
    if (auto* x = std::get_if<Exited>(&*ev)) e.exited = *x;
  }
  return e;
}

// Starts the script with no arguments. Throwing turns a failed start into a test error instead of
// handing back an unusable child.
StartedChild start(const TempDir& dir, const std::string& name, const std::string& body) {
  write_script(dir / name, body);
  auto r = start_child(ToolCommand{dir / name, {}});
  if (!r) throw std::runtime_error(r.error());
  return std::move(r).value();
}

// The end of a program, or none when it is still running after `seconds`.
std::optional<Ended> ends_within(ChildEvents& events, int seconds) {
  // Draining on another thread lets the wait time out. On a timeout, leaving the function destroys
  // the future, and that destructor waits for the drain to finish.
  auto ended = std::async(std::launch::async, [&] { return drain(events); });
  if (ended.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) return std::nullopt;
  return ended.get();
}

TEST(StopJob, IdWithoutJobAnswersNullAndStopsNoLaterRun) {
  // An id with no live job answers the text `null` and leaves no mark behind: a job created later
  // under the same id starts unstopped.
  auto answer = stop_job_command(test::json_args(R"({"id":"reg-none"})"));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "null");
  LiveJob later("reg-none");
  EXPECT_FALSE(later.control().stopped());
}

TEST(StopJob, BadArguments) {
  // Argument errors name the key and the command, followed by the decoder's text; a missing key
  // has its own wording.
  EXPECT_EQ(stop_job_command(test::json_args(R"({"id":1})")).error(),
            "invalid args `id` for command `stop_job`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(stop_job_command(test::json_args("{}")).error(),
            "invalid args `id` for command `stop_job`: command stop_job missing required key id");
}

TEST(StopJob, KillsTheRunningChildOnceAndClosesItsStdin) {
  TempDir dir;
  LiveJob job("reg-run");
  // A background copy of stdin in a session of its own outlives the kill of the shell's group and
  // reports when stdin closes. It says "ready" itself, once it has left the group.
  auto child = start(dir, "p", "exec 3<&0; setsid sh -c 'echo ready; cat <&3 >/dev/null; echo stdin-closed' & wait");
  // `exec 3<&0` keeps stdin on descriptor 3 for the detached copy. Waiting for its `ready` line
  // means the copy has left the group before the stop is sent.
  auto ready = child.events.next();
  ASSERT_TRUE(ready && std::holds_alternative<StdoutLine>(*ready));
  job.control().register_program(std::move(child.handle));
  EXPECT_TRUE(live_jobs().is_running("reg-run"));

  stop_job("reg-run");
  EXPECT_TRUE(job.control().stopped());
  EXPECT_FALSE(job.control().is_running());
  const Ended e = drain(child.events);
  // Only the detached copy's line arrives, and the shell itself died of SIGKILL.
  EXPECT_EQ(e.out, std::vector<std::string>{"stdin-closed\n"});
  ASSERT_TRUE(e.exited);
  EXPECT_EQ(e.exited->signal, SIGKILL);

  stop_job("reg-run");  // a second stop finds nothing and changes nothing
  EXPECT_TRUE(job.control().stopped());
}

TEST(StopJob, KillsTheWholeProcessGroup) {
  TempDir dir;
  LiveJob job("reg-group");
  // The wrapper's own child holds the output pipes: killing the wrapper alone would not end them.
  auto child = start(dir, "p", "sleep 60 & echo ready; wait");
  auto ready = child.events.next();
  ASSERT_TRUE(ready && std::holds_alternative<StdoutLine>(*ready));
  job.control().register_program(std::move(child.handle));
  stop_job("reg-group");
  // The stream ends only once the background sleep, which holds the pipes, is dead too. Ending
  // within 20 s therefore shows the whole group was killed.
  const auto ended = ends_within(child.events, 20);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exited->signal, SIGKILL);
}

TEST(StopJob, ReachesEveryLiveJobUnderTheIdAndNoOther) {
  TempDir dir;
  // Two windows may run the same id; a job that has ended is out of reach.
  auto first = start(dir, "a", "exec sleep 60");
  auto second = start(dir, "b", "exec sleep 60");
  auto other = start(dir, "c", "exec cat");
  {
    LiveJob gone("reg-same");
  }
  LiveJob one("reg-same");
  LiveJob two("reg-same");
  LiveJob bystander("reg-other");
  one.control().register_program(std::move(first.handle));
  two.control().register_program(std::move(second.handle));
  bystander.control().register_program(std::move(other.handle));

  // Both jobs under `reg-same` are stopped and their programs killed; the bystander keeps running
  // until it is released.
  stop_job("reg-same");
  EXPECT_TRUE(one.control().stopped());
  EXPECT_TRUE(two.control().stopped());
  EXPECT_FALSE(bystander.control().stopped());
  const auto a = ends_within(first.events, 20);
  const auto b = ends_within(second.events, 20);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->exited->signal, SIGKILL);
  EXPECT_EQ(b->exited->signal, SIGKILL);
  EXPECT_TRUE(live_jobs().is_running("reg-other"));
  bystander.control().unregister_program();  // released: cat reads the end of its input
  // Exit code 0 shows cat ended because its input reached end of file, not because of a signal.
  EXPECT_EQ(drain(other.events).exited->code, 0);
}

TEST(JobControl, AProgramRegisteredAfterTheStopIsKilledAtOnce) {
  // The stop came between the runner's check and its registration: nothing was there to kill.
  TempDir dir;
  JobControl job("ctl-late");
  // The stop sets the flag with nothing to kill. A program registered afterwards is killed as it
  // registers and is never counted as running.
  job.stop();
  auto child = start(dir, "p", "exec sleep 60");
  job.register_program(std::move(child.handle));
  EXPECT_FALSE(job.is_running());
  const auto ended = ends_within(child.events, 20);
  ASSERT_TRUE(ended) << "the program ran on";
  EXPECT_EQ(ended->exited->signal, SIGKILL);
}

TEST(JobControl, ProbeAndStepAreKilledTogether) {
  TempDir dir;
  JobControl job("ctl-both");
  auto step = start(dir, "a", "exec cat");
  auto probe = start(dir, "b", "exec sleep 60");
  job.register_program(std::move(step.handle));
  // The probe has a slot of its own; unregister_program with no role touches only the step.
  job.register_program(std::move(probe.handle), ChildRole::Probe);
  EXPECT_TRUE(job.is_running(ChildRole::Probe));
  job.unregister_program();  // the probe stays reachable
  EXPECT_TRUE(job.is_running(ChildRole::Probe));
  job.stop();
  EXPECT_EQ(drain(probe.events).exited->signal, SIGKILL);
  EXPECT_EQ(drain(step.events).exited->code, 0) << "released, not killed";
}

TEST(JobControl, KillingTheProbeLeavesTheJobAndItsStepAndEndsALaterProbe) {
  TempDir dir;
  JobControl job("ctl-probe");
  auto step = start(dir, "a", "exec cat");
  auto probe = start(dir, "b", "exec sleep 60");
  job.register_program(std::move(step.handle));
  job.register_program(std::move(probe.handle), ChildRole::Probe);
  // kill_role kills only that slot's program and does not mark the job stopped. A probe registered
  // afterwards is still killed as it registers.
  job.kill_role(ChildRole::Probe);
  EXPECT_EQ(drain(probe.events).exited->signal, SIGKILL);
  EXPECT_FALSE(job.stopped());
  EXPECT_TRUE(job.is_running());
  job.unregister_program();
  EXPECT_EQ(drain(step.events).exited->code, 0);

  auto late = start(dir, "c", "exec sleep 60");
  job.register_program(std::move(late.handle), ChildRole::Probe);
  const auto ended = ends_within(late.events, 20);
  ASSERT_TRUE(ended) << "a probe registered after the kill ran on";
  EXPECT_EQ(ended->exited->signal, SIGKILL);
}

// Registering a second step releases the first by closing its stdin, which lets its cat finish and
// print its line. unregister_program releases the second the same way, and a second unregister
// changes nothing.
TEST(JobControl, RegisterReplacesAndReleasesWithoutKilling) {
  TempDir dir;
  JobControl job("ctl-twice");
  auto first = start(dir, "a", "cat; echo first-released");
  auto second = start(dir, "b", "cat; echo second-released");
  job.register_program(std::move(first.handle));
  job.register_program(std::move(second.handle));
  const Ended a = drain(first.events);  // released: stdin closed, ends on its own
  EXPECT_EQ(a.out, std::vector<std::string>{"first-released\n"});
  EXPECT_EQ(a.exited->code, 0);

  job.unregister_program();  // release, not kill
  const Ended b = drain(second.events);
  EXPECT_EQ(b.out, std::vector<std::string>{"second-released\n"});
  EXPECT_EQ(b.exited->code, 0);
  EXPECT_FALSE(job.is_running());
  job.unregister_program();  // nothing there: no change
}

TEST(LiveJobs, TheEndStopsEveryJobAndRemovesTheFoldersStillHeld) {
  TempDir dir;
  // A table built here, not the process's own, so ending it touches no other test.
  LiveJobs table;  // a table of its own: the end is for good
  LiveJob stuck("end-stuck", JobControl::RegistrationHook{}, table);
  const fs::path stuck_folder = dir / "stuck";
  fs::create_directories(stuck_folder / "inner");
  // A work folder held by a job is removed by end_all even while that job's program still runs,
  // nested contents included.
  stuck.control().hold_work_folder(stuck_folder);
  auto child = start(dir, "p", "exec sleep 60");
  stuck.control().register_program(std::move(child.handle));

  table.end_all(std::chrono::milliseconds(100));

  EXPECT_TRUE(stuck.control().stopped());
  EXPECT_FALSE(fs::exists(stuck_folder)) << "the folder of a job still running at the end";
  const auto ended = ends_within(child.events, 20);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exited->signal, SIGKILL);

  // The table stays ended: a job created in it later starts stopped, while a job in the process's
  // own table does not.
  LiveJob after("end-after", JobControl::RegistrationHook{}, table);
  EXPECT_TRUE(after.control().stopped()) << "a job that starts after the end";
  LiveJob elsewhere("end-after");
  EXPECT_FALSE(elsewhere.control().stopped()) << "the process's own table is not ended";
}

}  // namespace
}  // namespace velq
