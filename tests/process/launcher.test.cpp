/*
 * Exercises start_child end to end against small shell scripts. Each test starts a program, drains
 * its ChildEvents with collect until next() returns nothing, and then checks the lines, error
 * texts and Exited record. Fault plugs a hook into the sys_call seam so that chosen system calls
 * fail with a chosen errno, which drives the start-failure, retry and read-error paths without a
 * real shortage. open_fds snapshots /proc/self/fd before and after, so tests can check that
 * starting, failing or finishing leaves no descriptor behind. Further tests cover kill, release,
 * process groups, time limits, detached starts and the raw stdout descriptor.
 */
#include "process/launcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "process/sys_call.hpp"
#include "support/test_support.hpp"

namespace velq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_script;

// Holds everything a drained stream produced, sorted by kind. exited_last stays true only if no
// event of any kind came after Exited.
struct Collected {
  std::vector<std::string> out, err, errors;
  std::optional<Exited> exited;
  bool exited_last = true;
  std::vector<std::string> order;  // "out"/"err"/"exit" in arrival order
};

// Blocks until next() gives nullopt. ErrorText events are not recorded in order, and any
// alternative other than the three named ones is taken as Exited.
Collected collect(ChildEvents& events) {
  Collected c;
  while (auto ev = events.next()) {
    // This check runs before the new event is filed, so an exited value already set here means
    // this event arrived after the end.
    if (c.exited) c.exited_last = false;
    if (auto* o = std::get_if<StdoutLine>(&*ev)) c.out.push_back(o->bytes), c.order.push_back("out");
    else if (auto* e = std::get_if<StderrLine>(&*ev)) c.err.push_back(e->bytes), c.order.push_back("err");
    else if (auto* t = std::get_if<ErrorText>(&*ev)) c.errors.push_back(t->text);
    else c.exited = std::get<Exited>(*ev), c.order.push_back("exit");
  }
  return c;
}

// Lists this process's open descriptors from /proc/self/fd. It leaves out the one the directory
// stream itself holds, so before and after sets compare equal.
std::set<int> open_fds() {
  std::set<int> fds;
  DIR* d = opendir("/proc/self/fd");
  const int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    // Skips the "." and ".." entries.
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != own) fds.insert(fd);
  }
  closedir(d);
  return fds;
}

// Turns a failed start into an exception that carries the error text, so the test stops instead of
// using an empty result.
StartedChild start_ok(ToolCommand cmd) {
  auto r = start_child(std::move(cmd));
  if (!r) throw std::runtime_error(r.error());
  return std::move(r).value();
}

// On stdout, "\r" ends a line just as "\n" does, and a final piece with no delimiter still
// arrives. The empty stderr line comes as its own "\n" event. Exit code 3, with no signal, must be
// the last event.
TEST(Launcher, DeliversLinesOfBothStreamsThenExit) {
  TempDir dir;
  write_script(dir / "p", "printf 'a\\nb\\r' ; printf 'e1\\n\\ne2' >&2; printf 'tail'; exit 3");
  auto child = start_ok(ToolCommand{dir / "p", {}});
  auto c = collect(child.events);
  EXPECT_EQ(c.out, (std::vector<std::string>{"a\n", "b\r", "tail"}));
  EXPECT_EQ(c.err, (std::vector<std::string>{"e1\n", "\n", "e2"}));
  EXPECT_TRUE(c.errors.empty());
  ASSERT_TRUE(c.exited);
  EXPECT_EQ(c.exited->code, 3);
  EXPECT_EQ(c.exited->signal, std::nullopt);
  EXPECT_TRUE(c.exited_last);
  EXPECT_EQ(child.events.next(), std::nullopt);  // the stream stays ended
}

TEST(Launcher, ArgumentsPassedOneByOneWithoutShell) {
  TempDir dir;
  write_script(dir / "p", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
  // Each value must reach the program as exactly one argument: no splitting, no variable or glob
  // expansion, no command separation, and the empty string is kept.
  auto child = start_ok(ToolCommand{dir / "p", {"a b", "$HOME", "", "*", "x;y"}});
  auto c = collect(child.events);
  EXPECT_EQ(c.out, (std::vector<std::string>{"[a b]\n", "[$HOME]\n", "[]\n", "[*]\n", "[x;y]\n"}));
}

// The seam of process/sys_call.hpp, set for one test: the named call fails with `err` on the tries
// numbered [first, first + count) (counted from 0, per test), every other call is made.
struct Fault {
  // These are static because hook is a plain function pointer with no object. They are atomic so
  // the hook can read them from whatever thread makes the call.
  static inline std::atomic<const char*> call{nullptr};
  static inline std::atomic<int> err{0}, first{0}, count{0}, seen{0};
  // Returns 0 to let a call through, or the errno to fail it with. Only matching names advance
  // seen. For example, first 1 and count 1000 let the first read through and fail the next
  // thousand.
  static int hook(const char* name) {
    if (std::strcmp(name, call.load()) != 0) return 0;
    const int n = seen.fetch_add(1);
    return n >= first.load() && n < first.load() + count.load() ? err.load() : 0;
  }
  Fault(const char* name, int e, int from, int times) {
    // Resetting seen makes the try numbers count from 0 for each test.
    call = name, err = e, first = from, count = times, seen = 0;
    set_sys_fault(&Fault::hook);
  }
  // Unhooks on scope exit, so later tests make real calls.
  ~Fault() { set_sys_fault(nullptr); }
};

// Each case must fail, report the system's message with its errno number, and leave exactly the
// descriptors open before the loop.
TEST(Launcher, StartFailuresGiveTheSystemTextAndLeaveNothingOpen) {
  TempDir dir;
  test::write_file(dir / "not-executable", "#!/bin/sh\n");
  write_script(dir / "ok", "exit 0");
  struct Case {
    fs::path program;
    const char* call;  // a call the seam makes fail, if any
    int err;
    std::string text;
  } cases[] = {
      {dir / "missing", nullptr, 0, "No such file or directory (os error 2)"},
      {dir / "not-executable", nullptr, 0, "Permission denied (os error 13)"},
      {dir / "ok", "pipe2", EMFILE, "Too many open files (os error 24)"},
      {dir / "ok", "fork", EAGAIN, "Resource temporarily unavailable (os error 11)"},
  };
  const std::set<int> before = open_fds();
  for (const auto& c : cases) {
    std::optional<Fault> fault;
    // With 1000 tries, every call of that name during one start fails, so a retry cannot get past
    // the fault.
    if (c.call) fault.emplace(c.call, c.err, 0, 1000);
    auto r = start_child(ToolCommand{c.program, {}});
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.text);
    EXPECT_EQ(open_fds(), before) << c.text;
  }
}

TEST(Launcher, InterruptedCallsAreMadeAgain) {
  // Every call on the way is interrupted a few times: the run still reads the same.
  for (const char* call : {"pipe2", "fork", "read", "waitid"}) {
    SCOPED_TRACE(call);
    // The first three calls of this kind fail with EINTR, and the launcher has to make them again.
    Fault fault(call, EINTR, 0, 3);
    auto child = start_ok(ToolCommand{"/bin/sh", {"-c", "echo out; echo err >&2; exit 5"}});
    auto c = collect(child.events);
    EXPECT_EQ(c.out, std::vector<std::string>{"out\n"});
    EXPECT_EQ(c.err, std::vector<std::string>{"err\n"});
    EXPECT_TRUE(c.errors.empty());
    ASSERT_TRUE(c.exited);
    EXPECT_EQ(c.exited->code, 5);
    // Three faked failures plus at least one real call prove that the named call really lies on
    // the path.
    EXPECT_GE(Fault::seen.load(), 4);
  }
}

TEST(Launcher, AFailedReadIsAnErrorEventBeforeTheEnd) {
  // The first read is the start's own report; the pipes' readers fail from the second on.
  Fault fault("read", EIO, 1, 1000);
  auto child = start_ok(ToolCommand{"/bin/sh", {"-c", "echo lost"}});
  auto c = collect(child.events);
  EXPECT_TRUE(c.out.empty());
  // One failing reader per pipe gives the same text twice, and the echoed line is lost. Exited
  // still comes last.
  EXPECT_EQ(c.errors, (std::vector<std::string>(2, "Input/output error (os error 5)")));
  ASSERT_TRUE(c.exited);
  EXPECT_TRUE(c.exited_last);
}

TEST(Launcher, ExitedComesAfterBothPipesEnd) {
  // The program ends at once, but a background process keeps its stdout open for a while.
  TempDir dir;
  write_script(dir / "p", "(sleep 0.3; echo late) & echo early");
  auto child = start_ok(ToolCommand{dir / "p", {}});
  auto c = collect(child.events);
  EXPECT_EQ(c.out, (std::vector<std::string>{"early\n", "late\n"}));
  ASSERT_TRUE(c.exited);
  EXPECT_EQ(c.exited->code, 0);
  // Exited waits until both pipes close, not only until the script exits, so "late" comes before
  // it.
  EXPECT_TRUE(c.exited_last);
}

TEST(Launcher, SlowConsumerLosesNothing) {
  TempDir dir;
  write_script(dir / "p", "seq 1 20000; seq 1 5000 >&2");
  auto child = start_ok(ToolCommand{dir / "p", {}});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the pipes fill up
  auto c = collect(child.events);
  ASSERT_EQ(c.out.size(), 20000u);
  ASSERT_EQ(c.err.size(), 5000u);
  // Checks count and order: every number from 1 to 20000 arrives once and in sequence.
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(c.out[static_cast<size_t>(i)], std::to_string(i + 1) + "\n");
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(c.err[static_cast<size_t>(i)], std::to_string(i + 1) + "\n");
  EXPECT_EQ(c.exited->code, 0);
}

TEST(Launcher, KillEndsTheProgramWithSignal) {
  TempDir dir;
  write_script(dir / "p", "echo started; exec sleep 30");
  auto child = start_ok(ToolCommand{dir / "p", {}});
  // Waiting for the first line makes sure the script is running before it is killed.
  auto first = child.events.next();
  ASSERT_TRUE(first && std::holds_alternative<StdoutLine>(*first));
  const int pid = child.handle.pid();
  // kill takes the handle by rvalue, and afterwards the handle reports empty.
  EXPECT_TRUE(std::move(child.handle).kill().ok());
  EXPECT_TRUE(child.handle.empty());
  auto c = collect(child.events);
  ASSERT_TRUE(c.exited);
  EXPECT_EQ(c.exited->code, std::nullopt);
  EXPECT_EQ(c.exited->signal, SIGKILL);
  // Reaped by the launcher: no zombie left.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Launcher, KillAfterTheEndDoesNothing) {
  TempDir dir;
  write_script(dir / "p", "exit 0");
  auto child = start_ok(ToolCommand{dir / "p", {}});
  auto c = collect(child.events);  // Exited means the program was reaped
  EXPECT_EQ(c.exited->code, 0);
  // Killing a program that is already reaped still has to report success.
  EXPECT_TRUE(std::move(child.handle).kill().ok());
}

TEST(Launcher, ReleaseClosesStdinWithoutKilling) {
  TempDir dir;
  write_script(dir / "p", "cat; echo after-eof");
  auto child = start_ok(ToolCommand{dir / "p", {}});
  // release closes the program's stdin, so cat sees end of input and the script goes on to exit 0
  // instead of being killed.
  std::move(child.handle).release();
  auto c = collect(child.events);
  EXPECT_EQ(c.out, (std::vector<std::string>{"after-eof\n"}));
  EXPECT_EQ(c.exited->code, 0);
}

TEST(Launcher, NoDescriptorLeaksIntoTheChildOrStaysBehind) {
  const std::set<int> before = open_fds();
  // The child sees its three streams, whatever this process itself inherited without
  // close-on-exec, and the folder ls opens (the lowest free number).
  std::set<std::string> expected{"0\n", "1\n", "2\n"};
  // A descriptor this process holds without close-on-exec passes into the child, so it is expected
  // in the listing.
  for (int fd : before)
    if (fd > 2 && !(fcntl(fd, F_GETFD) & FD_CLOEXEC)) expected.insert(std::to_string(fd) + "\n");
  // ls's own directory descriptor takes the lowest number from 3 upward that is not yet used. For
  // example, with 3 inherited it is 4.
  for (int fd = 3;; ++fd)
    if (!expected.count(std::to_string(fd) + "\n")) {
      expected.insert(std::to_string(fd) + "\n");
      break;
    }
  {
    auto child = start_ok(ToolCommand{"/bin/ls", {"/proc/self/fd"}});
    auto c = collect(child.events);
    EXPECT_EQ(std::set<std::string>(c.out.begin(), c.out.end()), expected);
  }
  // Once the child is gone, this process must hold exactly the descriptors it held before.
  EXPECT_EQ(open_fds(), before);
}

// The process's state letter from /proc ('Z' for a zombie); 0 once it is gone.
char state_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // The command name inside the parentheses may contain spaces or ")", so the last ")" is used;
  // the state letter comes one space after it.
  if (!std::getline(in, line) || line.rfind(')') == std::string::npos) return 0;
  return line[line.rfind(')') + 2];
}

TEST(Launcher, DroppedReceiverDoesNotStallTheProgram) {
  auto child = start_ok(ToolCommand{"/usr/bin/seq", {"1", "2000000"}});
  const int pid = child.handle.pid();
  { ChildEvents gone = std::move(child.events); }
  std::move(child.handle).release();
  // The readers drain and drop the output, so the program ends. The bound is for a stall, not
  // for speed: under ThreadSanitizer the drain alone takes 20 s.
  EXPECT_TRUE(test::wait_ended(pid, 90));
}

TEST(Launcher, KillReachesTheWholeGroup) {
  // The background sleep holds stdout: the end arrives only once it too is dead.
  auto child = start_ok(ToolCommand{"/bin/sh", {"-c", "sleep 30 & echo $!; wait"}});
  auto first = child.events.next();
  ASSERT_TRUE(first && std::holds_alternative<StdoutLine>(*first));
  // The script prints the background sleep's pid, taken from $!.
  const int grandchild = std::stoi(std::get<StdoutLine>(*first).bytes);
  EXPECT_TRUE(std::move(child.handle).kill().ok());
  auto c = collect(child.events);
  ASSERT_TRUE(c.exited);
  EXPECT_EQ(c.exited->signal, SIGKILL);
  const char state = state_of(grandchild);
  // The grandchild must be dead: either gone or a zombie.
  EXPECT_TRUE(state == 0 || state == 'Z') << state;
}

// Past the limit, the whole group dies by SIGKILL and timed_out is set. Within the limit, the
// program's own exit code is kept and timed_out stays false.
TEST(Launcher, TimeLimit) {
  struct Case {
    const char* script;
    std::chrono::milliseconds limit;
    std::optional<int> code, signal;
    bool timed_out;
  } cases[] = {
      {"exec sleep 30", std::chrono::milliseconds(100), std::nullopt, SIGKILL, true},
      {"sleep 30 & wait", std::chrono::milliseconds(100), std::nullopt, SIGKILL, true},  // the group goes
      {"exit 2", std::chrono::seconds(60), 2, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto child = start_child(ToolCommand{"/bin/sh", {"-c", c.script}}, LaunchOptions{.time_limit = c.limit});
    ASSERT_TRUE(child.ok()) << child.error();
    auto got = collect(child->events);
    ASSERT_TRUE(got.exited);
    EXPECT_EQ(got.exited->code, c.code);
    EXPECT_EQ(got.exited->signal, c.signal);
    EXPECT_EQ(got.exited->timed_out, c.timed_out);
  }
}

TEST(Launcher, ADetachedProgramStaysInOurGroupAndIsReaped) {
  // With detached, the program stays in this process's group, yet kill and reaping must still
  // work.
  auto child = start_child(ToolCommand{"/bin/sh", {"-c", "exec sleep 30"}}, LaunchOptions{.detached = true});
  ASSERT_TRUE(child.ok()) << child.error();
  const int pid = child->handle.pid();
  EXPECT_EQ(getpgid(pid), getpgrp());
  EXPECT_TRUE(std::move(child->handle).kill().ok());
  auto c = collect(child->events);
  EXPECT_TRUE(c.out.empty() && c.err.empty());
  ASSERT_TRUE(c.exited);
  EXPECT_EQ(c.exited->signal, SIGKILL);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(Launcher, RawStdoutIsADescriptorWithTheRoomAskedFor) {
  // Granted, the pipe holds the bytes asked for; refused, it keeps its size and the program runs
  // all the same. Either way every byte arrives and the events carry stderr and the end only.
  for (const int refusal : {0, EPERM}) {
    SCOPED_TRACE(refusal);
    std::optional<Fault> fault;
    if (refusal) fault.emplace("fcntl", refusal, 0, 1000);
    // Measures an ordinary pipe's size, which a refused resize must leave unchanged.
    const int default_size = [] {
      int p[2];
      if (pipe(p) != 0) return -1;
      const int size = fcntl(p[0], F_GETPIPE_SZ);
      close(p[0]);
      close(p[1]);
      return size;
    }();
    // Asks for 1 << 20 bytes, which is 1 MiB, in the stdout pipe, and sets up no stdin pipe.
    const LaunchOptions options{.stdin_pipe = false, .raw_stdout = true, .stdout_pipe_bytes = 1 << 20};
    auto r = start_child(ToolCommand{"/bin/sh", {"-c", "head -c 300000 /dev/zero; echo err >&2"}}, options);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_GE(r->stdout_fd, 0);
    EXPECT_EQ(fcntl(r->stdout_fd, F_GETPIPE_SZ), refusal ? default_size : 1 << 20);
    std::size_t total = 0;
    char buf[65536];
    // read returns 0 at end of file, which ends the loop; a negative result fails the test.
    while (const ssize_t n = read(r->stdout_fd, buf, sizeof buf)) {
      ASSERT_GT(n, 0);
      total += static_cast<std::size_t>(n);
    }
    close(r->stdout_fd);
    EXPECT_EQ(total, 300000u);
    auto c = collect(r->events);
    EXPECT_TRUE(c.out.empty());
    EXPECT_EQ(c.err, std::vector<std::string>{"err\n"});
    ASSERT_TRUE(c.exited);
    EXPECT_EQ(c.exited->code, 0);
  }
}

TEST(Launcher, ExecutableDirIsTheTestBinaryFolder) {
  auto dir = executable_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  // Both sides are canonical paths, so links or relative parts in VELQ_BIN_DIR do not affect the
  // match.
  EXPECT_EQ(*dir, std::filesystem::canonical(VELQ_BIN_DIR));
}

}  // namespace
}  // namespace velq
