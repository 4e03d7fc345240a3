/*
 * Exercises the runner that starts an external tool, turns its progress lines into job-progress
 * events, builds failure texts from its output and honours stops through a JobControl. Each test
 * writes a shell script to stand as the tool and runs it through run_with_progress or
 * run_for_report on a Job fixture. It then checks the Result and the events recorded on the
 * RecordingApp. While a run lasts, its child is registered on the control as the Step, and it must
 * be gone afterwards. A stop on the control makes the run answer "Stopped" and removes the named
 * output file. A registration hook or a manual unregister places stops at exact points of the run.
 */
#include "jobs/runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tools/float_text.hpp"
#include "support/test_support.hpp"

namespace velq {
namespace {

namespace fs = std::filesystem;
using test::RecordingApp;
using test::Signal;
using test::TempDir;
using test::write_script;

// Collects event payloads in order and fails the test if any event is not job-progress.
std::vector<std::string> payloads(RecordingApp& app) {
  std::vector<std::string> out;
  for (auto& [event, payload] : app.events()) {
    EXPECT_EQ(event, "job-progress");
    out.push_back(payload);
  }
  return out;
}

// percent is spliced in as raw text, so callers pass "25.0" or "null" exactly as the runner should
// print it.
std::string P(const std::string& id, const std::string& step, const char* percent) {
  return "{\"id\":\"" + id + "\",\"step\":\"" + step + "\",\"percent\":" + percent + "}";
}

struct Job {
  TempDir dir;
  RecordingApp app;
  std::string id;
  JobControl control;

  // id is declared before control, so it copies job before control's initializer moves from it.
  // Swapping the two fields would copy a moved-from string.
  explicit Job(std::string job, JobControl::RegistrationHook hook = {}) : id(job), control(std::move(job), std::move(hook)) {}

  Result<RunReport> go(const std::string& body, std::optional<double> duration = std::nullopt,
                       std::optional<fs::path> output_file = std::nullopt) {
    write_script(dir / "prog", body);
    // Every run through go uses the tool name ffmpeg and the step Cutting, which is why the
    // expected texts and payloads name them.
    return run_with_progress(duration, ToolCommand{dir / "prog", {}}, app, control, "ffmpeg", "Cutting", output_file);
  }
};

TEST(JobProgress, PayloadText) {
  // Percents always carry a decimal point, so 42 is written as 42.0.
  EXPECT_EQ(job_progress_json("a", "Cutting", 42.0), R"({"id":"a","step":"Cutting","percent":42.0})");
  EXPECT_EQ(job_progress_json("a", "Cutting", std::nullopt), R"({"id":"a","step":"Cutting","percent":null})");
  EXPECT_EQ(job_progress_json("a\"b", "Writing part 1 of 2", 0.0),
            R"({"id":"a\"b","step":"Writing part 1 of 2","percent":0.0})");
  // NaN has no JSON form, so it is written as null, like a missing percent.
  EXPECT_EQ(job_progress_json("a", "s", std::nan("")), R"({"id":"a","step":"s","percent":null})");
  RecordingApp app;
  // emit_progress records exactly one job-progress event with the same payload text.
  emit_progress(app, "x", "Saving", 100.0);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].first, "job-progress");
  EXPECT_EQ(app.events()[0].second, R"({"id":"x","step":"Saving","percent":100.0})");
}

TEST(RunWithProgress, PercentsFromProgressLines) {
  Job r("run-percent");
  // With a 10 s duration, out_time_us maps to percent as value / 100000. For example, 2500000
  // gives 25.0, 12000000 gives 120 capped at 100.0, and -23220 is raised to 0.0. Lines holding
  // N/A, an empty value or other keys add nothing.
  const auto st = r.go(
      "printf 'out_time_us=0\\nprogress=continue\\nout_time_us=2500000\\nout_time_us=2599999\\n'\n"
      "printf 'out_time_us=N/A\\nout_time_us=\\nspeed=1.02x\\ntotal_size=1024\\n'\n"
      "printf 'out_time_us=12000000\\r\\nout_time_us=-23220\\n'",
      10.0);
  ASSERT_TRUE(st.ok()) << st.error();
  // The opening 0.0 comes before any line is read, and out_time_us=0 still yields its own 0.0.
  // 2599999 floors to 25, matching the percent just sent, so it adds no event.
  EXPECT_EQ(payloads(r.app), (std::vector<std::string>{P(r.id, "Cutting", "0.0"), P(r.id, "Cutting", "0.0"),
                                                       P(r.id, "Cutting", "25.0"), P(r.id, "Cutting", "100.0"),
                                                       P(r.id, "Cutting", "0.0")}));
  // The child is no longer registered once the run has ended.
  EXPECT_FALSE(r.control.is_running());
}

TEST(RunWithProgress, CarriageReturnProgressAndFloorOfTheRatio) {
  Job r("run-cr");
  // 1/3 s of 1 s is 33.33 %: floor gives 33; the lines end in "\r" only.
  const auto st = r.go("printf 'out_time_us=333333\\rout_time_us=333334\\rout_time_us=999999\\r'", 1.0);
  ASSERT_TRUE(st.ok()) << st.error();
  // 333334 also floors to 33 and adds nothing. 999999 floors to 99 and is never rounded up to 100.
  EXPECT_EQ(payloads(r.app), (std::vector<std::string>{P(r.id, "Cutting", "0.0"), P(r.id, "Cutting", "33.0"),
                                                       P(r.id, "Cutting", "99.0")}));
}

TEST(RunWithProgress, WithoutDurationOnlyTheFirstEvent) {
  Job r("run-nodur");
  ASSERT_TRUE(r.go("echo out_time_us=5000000; echo out_time_us=9000000").ok());
  // Without a duration, only the opening event is sent, with percent null; later progress lines
  // produce no events.
  EXPECT_EQ(payloads(r.app), std::vector<std::string>{P(r.id, "Cutting", "null")});
}

TEST(RunWithProgress, FailureTexts) {
  // The failure text is the tool name, "failed: ", then the last 20 trimmed stderr lines, with
  // blank ends dropped. Only when stderr is all blank are stdout lines used, minus those holding
  // =. A death by signal puts the signal line first.
  struct Case {
    const char* what;
    std::string body;
    std::string text;
  } cases[] = {
      {"last 20 of 25 error lines",
       "i=1; while [ $i -le 25 ]; do echo \"line $i\" >&2; i=$((i+1)); done; exit 1",
       "ffmpeg failed: line 6\nline 7\nline 8\nline 9\nline 10\nline 11\nline 12\nline 13\nline 14\nline 15\n"
       "line 16\nline 17\nline 18\nline 19\nline 20\nline 21\nline 22\nline 23\nline 24\nline 25"},
      {"blank error lines fall back to output lines",
       "printf '\\n\\n  \\n' >&2; echo A; echo progress=end; echo '  B  '; exit 1", "ffmpeg failed: A\nB"},
      {"no lines at all", "exit 1", "ffmpeg failed: "},
      {"empty entries trimmed at the ends, kept between",
       "printf '\\nfirst\\n\\n\\nlast\\n\\n' >&2; exit 2", "ffmpeg failed: first\n\n\nlast"},
      {"output line without = is kept", "echo 'Conversion failed!'; exit 1", "ffmpeg failed: Conversion failed!"},
      {"crlf lines trimmed", "printf 'bad\\r\\nworse\\r\\n' >&2; exit 1", "ffmpeg failed: bad\nworse"},
      {"invalid bytes replaced", "printf 'x\\377y\\n' >&2; exit 1", "ffmpeg failed: x\xEF\xBF\xBDy"},
      {"killed from outside: the signal, then the last words", "echo dying >&2; kill -9 $$",
       "ffmpeg failed: killed by signal 9 (Killed)\ndying"},
      {"killed without a word", "kill -TERM $$", "ffmpeg failed: killed by signal 15 (Terminated)"},
  };
  for (const auto& c : cases) {
    Job r("run-fail");
    const auto st = r.go(c.body);
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_EQ(st.error(), c.text) << c.what;
  }
}

TEST(RunWithProgress, SuccessIgnoresErrorLines) {
  Job r("run-ok");
  // Fifty stderr lines are ignored when the exit code is 0.
  EXPECT_TRUE(r.go("i=0; while [ $i -lt 50 ]; do echo warn >&2; i=$((i+1)); done; exit 0").ok());
}

TEST(RunWithProgress, FloodOfStderr) {
  Job r("run-flood");
  // 30000 lines are more than a pipe holds, so the run ends only if stderr is drained while the
  // tool runs. Only the last 20, 29981 to 30000, reach the text.
  const auto st = r.go("seq 1 30000 >&2; exit 3", 5.0);
  ASSERT_FALSE(st.ok());
  std::string expected = "ffmpeg failed: ";
  for (int i = 29981; i <= 30000; ++i) expected += std::to_string(i) + (i < 30000 ? "\n" : "");
  EXPECT_EQ(st.error(), expected);
}

TEST(RunWithProgress, StartFailure) {
  Job r("run-nostart");
  // The tool name and step given here pass unchanged into the error text and the event.
  const auto st = run_with_progress(2.0, ToolCommand{r.dir / "missing", {}}, r.app, r.control, "deep-filter", "Removing noise",
                                      std::nullopt);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "deep-filter failed to start: No such file or directory (os error 2)");
  // The opening 0.0 event is sent before the start is tried, so it is seen even though nothing
  // ran.
  EXPECT_EQ(payloads(r.app), std::vector<std::string>{P(r.id, "Removing noise", "0.0")});
  EXPECT_FALSE(r.control.is_running());
}

TEST(RunWithProgress, StoppedBeforeTheStart) {
  Job r("run-stop-before");
  // A stop marked before the call ends the run before any event or start, so the script never
  // creates ran.
  r.control.stop();
  const auto st = r.go("touch '" + (r.dir / "ran").string() + "'", 1.0);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Stopped");
  EXPECT_TRUE(r.app.events().empty());
  EXPECT_FALSE(fs::exists(r.dir / "ran"));
}

TEST(RunWithProgress, StoppedWhileRunning) {
  Job r("run-stop-during");
  const fs::path out = r.dir / "partial.wav";
  write_script(r.dir / "prog", "echo data > '" + out.string() + "'; echo out_time_us=1000000; exec sleep 30");
  auto result = std::async(std::launch::async, [&] {
    return run_with_progress(10.0, ToolCommand{r.dir / "prog", {}}, r.app, r.control, "ffmpeg", "Cutting", out);
  });
  // Wait until the program is registered and has reported progress.
  ASSERT_TRUE(r.control.is_running(ChildRole::Step, std::chrono::seconds(10)));
  // Two events are the opening 0.0 plus the 10.0 from out_time_us=1000000 on a 10 s duration. The
  // script has therefore written its file before the stop.
  ASSERT_TRUE(r.app.wait_events(2, 10));
  r.control.stop();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto st = result.get();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Stopped");
  // The partial file, passed as the output path, is removed by the stop.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(r.control.is_running());
}

TEST(RunWithProgress, StopBetweenTheCheckAndTheRegistrationEndsTheProgram) {
  // The stop lands just before the handle is stored: it finds no program to kill.
  Job r("run-stop-gap", [](JobControl& job) { job.stop(); });
  const fs::path out = r.dir / "partial.wav";
  write_script(r.dir / "prog", "echo data > '" + out.string() + "'; exec sleep 60");
  auto result = std::async(std::launch::async, [&] {
    return run_with_progress(10.0, ToolCommand{r.dir / "prog", {}}, r.app, r.control, "ffmpeg", "Cutting", out);
  });
  // Unless the stop reaches the program after registration, sleep 60 would outlast the 20 s wait.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the program ran on";
  EXPECT_EQ(result.get().error(), "Stopped");
  EXPECT_FALSE(fs::exists(out));
}

TEST(RunWithProgress, StopMarkedBeforeTheEndWinsOverSuccess) {
  // The stop lands once the runner has let go of the program (its output has ended) but before
  // the runner looks at the stop again: the program ends well, the run still answers "Stopped".
  Job r("run-stop-after");
  const fs::path out = r.dir / "done.wav";
  const fs::path go = r.dir / "go";
  // The script creates written once the output exists. The loop on go then holds the script until
  // the test has unregistered and stopped it.
  Signal written(r.dir / "written");
  write_script(r.dir / "prog", "echo x > '" + out.string() + "'; echo > '" + written.path().string() +
                                   "'; while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done; exit 0");
  auto result = std::async(std::launch::async, [&] {
    return run_with_progress(std::nullopt, ToolCommand{r.dir / "prog", {}}, r.app, r.control, "ffmpeg", "Cutting", out);
  });
  ASSERT_TRUE(written.wait());
  ASSERT_TRUE(r.control.is_running(ChildRole::Step, std::chrono::seconds(10)));
  r.control.unregister_program();  // what the runner does when the output has ended
  r.control.stop();
  // Releases the script, which exits 0. The run must still answer Stopped and delete done.wav.
  test::write_file(go, "");
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto st = result.get();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Stopped");
  EXPECT_FALSE(fs::exists(out));
}

TEST(RunWithProgress, StoppedWithoutFileToDelete) {
  Job r("run-stop-nofile");
  const fs::path go = r.dir / "go";
  write_script(r.dir / "prog", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done");
  auto result = std::async(std::launch::async, [&] {
    // A delete_on_stop that was never written: the failed removal is ignored.
    return run_with_progress(std::nullopt, ToolCommand{r.dir / "prog", {}}, r.app, r.control, "ffmpeg", "Cutting",
                             r.dir / "never-written.wav");
  });
  // Waits until the step is registered, so the stop hits a live run.
  ASSERT_TRUE(r.control.is_running(ChildRole::Step, std::chrono::seconds(10)));
  r.control.stop();
  test::write_file(go, "");
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get().error(), "Stopped");
}

TEST(RunWithProgress, ARunThatDoesNotSucceedLeavesNoOutput) {
  // Each program writes its output, then ends in its own way; only success keeps the file.
  struct Case {
    const char* what;
    std::string ending;
    bool kept;
  } cases[] = {
      {"success", "exit 0", true},
      {"encoder refusal", "echo 'Error while opening encoder' >&2; exit 1", false},
      {"disk full", "echo 'No space left on device' >&2; exit 228", false},
      {"killed by a signal", "kill -9 $$", false},
  };
  for (const auto& c : cases) {
    Job r("run-cleanup");
    const fs::path out = r.dir / "out.mp3";
    // Each script writes out.mp3, which is also the output path. Exit 0 keeps it; a non-zero code
    // or a signal removes it.
    const auto st = r.go("printf data > '" + out.string() + "'\n" + c.ending, 1.0, out);
    EXPECT_EQ(st.ok(), c.kept) << c.what;
    EXPECT_EQ(fs::exists(out), c.kept) << c.what;
  }
}

TEST(RunWithProgress, ReportsTheLastOutputPosition) {
  struct Case {
    std::string body;
    std::optional<double> last;
  } cases[] = {
      {"printf 'out_time_us=0\nout_time_us=2500000\nprogress=end\n'", 2500000.0},
      {"printf 'out_time_us=-23220\nout_time_us=0\n'", 0.0},
      {"printf 'out_time_us=N/A\n'", 0.0},
      {"echo progress=end", std::nullopt},
  };
  for (const auto& c : cases) {
    Job r("run-report");
    // Without a duration no percent is sent, but the position is still read.
    const auto st = r.go(c.body);
    ASSERT_TRUE(st.ok()) << c.body;
    // last_out_time_us is the last value read. -23220 then 0 ends at 0.0, N/A reads as 0.0, and a
    // run with no out_time_us line reports none.
    EXPECT_EQ(st->last_out_time_us, c.last) << c.body;
  }
}

TEST(RunForReport, GivesTheWholeErrorStreamAndSendsNoEvent) {
  Job r("report-ok");
  // The report holds every stderr line, not just the last 20, with leading spaces trimmed. The
  // stdout line is not part of it.
  write_script(r.dir / "prog", "seq 1 50 >&2; echo out_time_us=1; echo '{' >&2; echo '  \"input_i\" : \"-20.5\"' >&2");
  auto st = run_for_report(ToolCommand{r.dir / "prog", {}}, r.control, "ffmpeg");
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(st->substr(0, 5), "1\n2\n3");
  EXPECT_NE(st->find("50\n{\n\"input_i\" : \"-20.5\"\n"), std::string::npos) << *st;
  // run_for_report sends no progress events at all.
  EXPECT_TRUE(r.app.events().empty());
  EXPECT_FALSE(r.control.is_running());
}

TEST(RunForReport, StopsAndFailsLikeAnyRun) {
  {
    Job r("report-fail");
    write_script(r.dir / "prog", "echo 'Invalid data found' >&2; exit 1");
    auto st = run_for_report(ToolCommand{r.dir / "prog", {}}, r.control, "ffmpeg");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "ffmpeg failed: Invalid data found");
  }
  {
    Job r("report-stop");
    write_script(r.dir / "prog", "exec sleep 30");
    auto result = std::async(std::launch::async,
                             [&] { return run_for_report(ToolCommand{r.dir / "prog", {}}, r.control, "ffmpeg"); });
    // Waits until the step is registered before stopping, so the stop ends a live child.
    ASSERT_TRUE(r.control.is_running(ChildRole::Step, std::chrono::seconds(10)));
    r.control.stop();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get().error(), "Stopped");
    EXPECT_FALSE(r.control.is_running());
  }
}

TEST(RunWithProgress, HelperTexts) {
  // failure_text takes the tool, the stderr lines, the stdout lines and an optional signal.
  // All-blank stderr with empty stdout leaves only the prefix.
  EXPECT_EQ(failure_text("ffmpeg", {"", "  "}, {}), "ffmpeg failed: ");
  EXPECT_EQ(failure_text("deep-filter", {}, {}, 9), "deep-filter failed: killed by signal 9 (Killed)");
  // The signal line goes first, then the non-blank stderr. The stdout line o is unused because
  // stderr has a line.
  EXPECT_EQ(failure_text("ffmpeg", {"", "e"}, {"o"}, 6), "ffmpeg failed: killed by signal 6 (Aborted)\ne");
  EXPECT_EQ(failure_text("ffmpeg", {"", "e"}, {"o"}), "ffmpeg failed: e");
  // parse_decimal accepts exponent notation and yields nullopt for N/A.
  EXPECT_EQ(parse_decimal("12.5e3"), 12500.0);
  EXPECT_EQ(parse_decimal("N/A"), std::nullopt);
}

}  // namespace
}  // namespace velq
