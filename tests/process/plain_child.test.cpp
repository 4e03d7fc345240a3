/*
 * Tests run_collect, which runs a program to its end and returns all of its stdout and stderr as
 * strings, together with the exit record. The cases cover the exit code, an empty stdin, a large
 * flood on both streams at once, death by signal, and a start failure that returns the system's
 * text.
 */
#include "process/plain_child.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "support/test_support.hpp"

namespace velq {
namespace {

using test::TempDir;
using test::write_script;

TEST(PlainChild, CollectsBothStreamsAndTheExit) {
  TempDir dir;
  write_script(dir / "p", "printf out; printf err >&2; exit 4");
  auto r = run_collect(dir / "p", {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit.code, 4);
}

TEST(PlainChild, StdinIsEmpty) {
  auto r = run_collect("/bin/cat", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->exit.code, 0);
}

TEST(PlainChild, FloodOnBothStreamsDoesNotHang) {
  TempDir dir;
  // Several MiB on stderr while stdout is also written: a reader of one pipe only would deadlock.
  write_script(dir / "p", "i=0; while [ $i -lt 40 ]; do head -c 100000 /dev/zero >&2; head -c 50000 /dev/zero; i=$((i+1)); done");
  auto r = run_collect(dir / "p", {});
  ASSERT_TRUE(r.ok());
  // 40 rounds write 100000 bytes to stderr and 50000 to stdout.
  EXPECT_EQ(r->err.size(), 4000000u);
  EXPECT_EQ(r->out.size(), 2000000u);
}

TEST(PlainChild, SignalAndStartFailure) {
  TempDir dir;
  // The script kills its own shell with SIGKILL, so a signal is reported and no code.
  write_script(dir / "p", "kill -9 $$");
  auto r = run_collect(dir / "p", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit.code, std::nullopt);
  EXPECT_EQ(r->exit.signal, SIGKILL);
  auto missing = run_collect(dir / "missing", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velq
