#include "jobs/registries.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

#include "jobs/commands.hpp"
#include "support/test_support.hpp"

namespace velq {
namespace {

using test::TempDir;
using test::write_script;

struct Ended {
  std::vector<std::string> out;
  std::optional<Exited> exited;
};

Ended drain(ChildEvents& events) {
  Ended e;
  while (auto ev = events.next()) {
    if (auto* o = std::get_if<StdoutLine>(&*ev)) e.out.push_back(o->bytes);
    if (auto* x = std::get_if<Exited>(&*ev)) e.exited = *x;
  }
  return e;
}

StartedChild start(const TempDir& dir, const std::string& name, const std::string& body) {
  write_script(dir / name, body);
  auto r = start_child(ToolCommand{dir / name, {}});
  if (!r) throw std::runtime_error(r.error());
  return std::move(r).value();
}

TEST(CancelledJobs, MarkClearLookup) {
  EXPECT_FALSE(is_cancelled("reg-a"));
  mark_cancelled("reg-a");
  mark_cancelled("reg-a");
  EXPECT_TRUE(is_cancelled("reg-a"));
  EXPECT_FALSE(is_cancelled("reg-A"));  // exact bytes
  clear_cancelled("reg-a");
  EXPECT_FALSE(is_cancelled("reg-a"));
  clear_cancelled("reg-a");  // absent: no change
}

TEST(StopJob, IdWithoutJobOnlyMarks) {
  auto answer = stop_job_command(test::json_args(R"({"id":"reg-none"})"));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "null");
  EXPECT_TRUE(is_cancelled("reg-none"));
  EXPECT_FALSE(is_running("reg-none"));
  clear_cancelled("reg-none");  // what run_job does before it starts: the old mark is gone
  EXPECT_FALSE(is_cancelled("reg-none"));
}

TEST(StopJob, BadArguments) {
  EXPECT_EQ(stop_job_command(test::json_args(R"({"id":1})")).error(),
            "invalid args `id` for command `stop_job`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(stop_job_command(test::json_args("{}")).error(),
            "invalid args `id` for command `stop_job`: command stop_job missing required key id");
}

TEST(StopJob, KillsTheRunningChildOnceAndClosesItsStdin) {
  TempDir dir;
  // A background copy of stdin in a session of its own outlives the kill of the shell's group and
  // reports when stdin closes. It says "ready" itself, once it has left the group.
  auto child = start(dir, "p", "exec 3<&0; setsid sh -c 'echo ready; cat <&3 >/dev/null; echo stdin-closed' & wait");
  auto ready = child.events.next();
  ASSERT_TRUE(ready && std::holds_alternative<StdoutLine>(*ready));
  register_running("reg-run", std::move(child.handle));
  EXPECT_TRUE(is_running("reg-run"));

  stop_job("reg-run");
  EXPECT_TRUE(is_cancelled("reg-run"));
  EXPECT_FALSE(is_running("reg-run"));
  const Ended e = drain(child.events);
  EXPECT_EQ(e.out, std::vector<std::string>{"stdin-closed\n"});
  ASSERT_TRUE(e.exited);
  EXPECT_EQ(e.exited->signal, SIGKILL);

  EXPECT_FALSE(take_and_kill("reg-run"));  // a second stop finds nothing
  stop_job("reg-run");
  clear_cancelled("reg-run");
}

TEST(StopJob, KillsTheWholeProcessGroup) {
  TempDir dir;
  // The wrapper's own child holds the output pipes: killing the wrapper alone would not end them.
  auto child = start(dir, "p", "sleep 60 & echo ready; wait");
  auto ready = child.events.next();
  ASSERT_TRUE(ready && std::holds_alternative<StdoutLine>(*ready));
  register_running("reg-group", std::move(child.handle));
  stop_job("reg-group");
  auto ended = std::async(std::launch::async, [&] { return drain(child.events); });
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(ended.get().exited->signal, SIGKILL);
  clear_cancelled("reg-group");
}

TEST(RunningJobs, ProbeAndStepAreKilledTogether) {
  TempDir dir;
  auto step = start(dir, "a", "exec cat");
  auto probe = start(dir, "b", "exec sleep 60");
  register_running("reg-both", std::move(step.handle));
  register_running("reg-both", std::move(probe.handle), ChildRole::Probe);
  EXPECT_TRUE(is_running("reg-both", ChildRole::Probe));
  unregister_running("reg-both");  // the probe stays reachable
  EXPECT_TRUE(is_running("reg-both", ChildRole::Probe));
  EXPECT_TRUE(take_and_kill("reg-both"));
  EXPECT_EQ(drain(probe.events).exited->signal, SIGKILL);
  EXPECT_EQ(drain(step.events).exited->code, 0) << "released, not killed";
}

TEST(RunningJobs, RegisterReplacesAndReleasesWithoutKilling) {
  TempDir dir;
  auto first = start(dir, "a", "cat; echo first-released");
  auto second = start(dir, "b", "cat; echo second-released");
  register_running("reg-twice", std::move(first.handle));
  register_running("reg-twice", std::move(second.handle));
  const Ended a = drain(first.events);  // released: stdin closed, ends on its own
  EXPECT_EQ(a.out, std::vector<std::string>{"first-released\n"});
  EXPECT_EQ(a.exited->code, 0);

  unregister_running("reg-twice");  // release, not kill
  const Ended b = drain(second.events);
  EXPECT_EQ(b.out, std::vector<std::string>{"second-released\n"});
  EXPECT_EQ(b.exited->code, 0);
  EXPECT_FALSE(is_running("reg-twice"));
  unregister_running("reg-twice");  // nothing there: no change
}

}  // namespace
}  // namespace velq
