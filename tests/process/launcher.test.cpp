#include "process/launcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/test_support.hpp"

namespace velq {
namespace {

using test::TempDir;
using test::write_script;

struct Collected {
  std::vector<std::string> out, err, errors;
  std::optional<Exited> exited;
  bool exited_last = true;
  std::vector<std::string> order;  // "out"/"err"/"exit" in arrival order
};

Collected collect(ChildEvents& events) {
  Collected c;
  while (auto ev = events.next()) {
    if (c.exited) c.exited_last = false;
    if (auto* o = std::get_if<StdoutLine>(&*ev)) c.out.push_back(o->bytes), c.order.push_back("out");
    else if (auto* e = std::get_if<StderrLine>(&*ev)) c.err.push_back(e->bytes), c.order.push_back("err");
    else if (auto* t = std::get_if<ErrorText>(&*ev)) c.errors.push_back(t->text);
    else c.exited = std::get<Exited>(*ev), c.order.push_back("exit");
  }
  return c;
}

std::set<int> open_fds() {
  std::set<int> fds;
  DIR* d = opendir("/proc/self/fd");
  const int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != own) fds.insert(fd);
  }
  closedir(d);
  return fds;
}

StartedChild start_ok(ToolCommand cmd) {
  auto r = start_child(std::move(cmd));
  if (!r) throw std::runtime_error(r.error());
  return std::move(r).value();
}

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
  auto child = start_ok(ToolCommand{dir / "p", {"a b", "$HOME", "", "*", "x;y"}});
  auto c = collect(child.events);
  EXPECT_EQ(c.out, (std::vector<std::string>{"[a b]\n", "[$HOME]\n", "[]\n", "[*]\n", "[x;y]\n"}));
}

TEST(Launcher, StartFailuresGiveTheSystemText) {
  TempDir dir;
  test::write_file(dir / "not-executable", "#!/bin/sh\n");
  const std::set<int> before = open_fds();
  auto missing = start_child(ToolCommand{dir / "missing", {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto denied = start_child(ToolCommand{dir / "not-executable", {}});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
  EXPECT_EQ(open_fds(), before);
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
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(c.out[static_cast<size_t>(i)], std::to_string(i + 1) + "\n");
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(c.err[static_cast<size_t>(i)], std::to_string(i + 1) + "\n");
  EXPECT_EQ(c.exited->code, 0);
}

TEST(Launcher, KillEndsTheProgramWithSignal) {
  TempDir dir;
  write_script(dir / "p", "echo started; exec sleep 30");
  auto child = start_ok(ToolCommand{dir / "p", {}});
  auto first = child.events.next();
  ASSERT_TRUE(first && std::holds_alternative<StdoutLine>(*first));
  const int pid = child.handle.pid();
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
  EXPECT_TRUE(std::move(child.handle).kill().ok());
}

TEST(Launcher, ReleaseClosesStdinWithoutKilling) {
  TempDir dir;
  write_script(dir / "p", "cat; echo after-eof");
  auto child = start_ok(ToolCommand{dir / "p", {}});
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
  for (int fd : before)
    if (fd > 2 && !(fcntl(fd, F_GETFD) & FD_CLOEXEC)) expected.insert(std::to_string(fd) + "\n");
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
  EXPECT_EQ(open_fds(), before);
}

TEST(Launcher, DroppedReceiverDoesNotStallTheProgram) {
  auto child = start_ok(ToolCommand{"/usr/bin/seq", {"1", "2000000"}});
  const int pid = child.handle.pid();
  { ChildEvents gone = std::move(child.events); }
  std::move(child.handle).release();
  // The readers drain and drop the output, so the program ends and the waiter reaps it. The
  // deadline is for a stall, not for speed: under ThreadSanitizer the drain alone takes 20 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(Launcher, ExecutableDirIsTheTestBinaryFolder) {
  auto dir = executable_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, std::filesystem::canonical(VELQ_BIN_DIR));
}

}  // namespace
}  // namespace velq
