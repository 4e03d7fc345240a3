/*
 * Drives run_job_task and execute_job from start to end against fake converter scripts, checking
 * argument errors, the JSON answer and how stops interact with a run. Each run hands a Call
 * holding a RecordingResponder and a RecordingApp to run_job_task, and the single answer lands on
 * the responder as json or error. Stop tests run the task on another thread through spawn_task,
 * wait until a child of the job is registered, then stop it by id through the shared job registry.
 * Ids are reused across runs on purpose: a stop mark left on an id is expected to be gone once the
 * next run of that id starts.
 */
#include <gtest/gtest.h>

#include <future>

#include "job_fixtures.hpp"
#include "jobs/commands.hpp"
#include "process/runtime.hpp"

namespace velq::test {
namespace {

// Runs the task on the calling thread and fails the test unless exactly one answer was given;
// callers then read json or error from the returned responder.
std::shared_ptr<RecordingResponder> run_job(const Payload& args, const JobTools& tools,
                                            std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>()) {
  auto responder = std::make_shared<RecordingResponder>();
  run_job_task(Call{"run_job", args, responder, app}, tools);
  EXPECT_EQ(responder->answers, 1);
  return responder;
}

TEST(RunJob, ArgumentErrorsNameTheFirstBadMember) {
  TempDir dir;
  const auto tools = tools_with(std::nullopt);
  // The cases pin the order of checks. input is reported before action, and id before everything.
  // A non-object payload counts as a missing id. null is accepted for namePattern but not for
  // action. Variant names match only in lowercase.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"id":"j","input":7,"outputDir":"o","action":5})",
       "invalid args `input` for command `run_job`: invalid type: integer `7`, expected a string"},
      {R"({"id":"j","input":"i","outputDir":"o"})",
       "invalid args `action` for command `run_job`: command run_job missing required key action"},
      {R"({"input":"i","outputDir":"o","action":{}})",
       "invalid args `id` for command `run_job`: command run_job missing required key id"},
      {R"([1,2])", "invalid args `id` for command `run_job`: command run_job missing required key id"},
      {R"({"id":null,"input":"i","outputDir":"o","action":{}})",
       "invalid args `id` for command `run_job`: invalid type: null, expected a string"},
      {R"({"id":"j","input":"i","outputDir":"o","namePattern":5,"action":{}})",
       "invalid args `namePattern` for command `run_job`: invalid type: integer `5`, expected a string"},
      {R"({"id":"j","input":"i","outputDir":"o","namePattern":null,"action":null})",
       "invalid args `action` for command `run_job`: invalid type: null, expected internally tagged enum Action"},
      {R"({"id":"j","input":"i","outputDir":"o","action":{"kind":"Cut"}})",
       "invalid args `action` for command `run_job`: unknown variant `Cut`, expected one of `denoise`, `convert`, "
       "`cut`, `split`, `enhance`"},
  };
  for (const auto& [json, text] : cases) {
    auto r = run_job(json_args(json), tools);
    ASSERT_TRUE(r->error.has_value()) << json;
    EXPECT_EQ(*r->error, text);
  }
  // A bytes payload has no keys at all, so the first member checked, id, is the one named.
  Payload bytes;
  bytes.is_bytes = true;
  auto r = run_job(bytes, tools);
  ASSERT_TRUE(r->error.has_value());
  EXPECT_EQ(*r->error,
            "invalid args `id` for command `run_job`: command run_job expected a value for key id but the IPC call "
            "used a bytes payload");
}

TEST(RunJob, AnswersTheWrittenPathsAsACompactArray) {
  TempDir dir;
  // The fake converter writes to dir/log only when it actually runs, which later tests rely on.
  const auto conv = fake_converter(dir.path(), dir / "log");
  write_file(dir / "in \"x\".wav", "x");
  auto args = nlohmann::json{{"id", "j1"},
                             {"input", (dir / "in \"x\".wav").string()},
                             {"outputDir", (dir / "out").string()},
                             {"action", {{"kind", "split"}, {"points", {20, 40}}}}};
  auto r = run_job(json_args(args.dump()), tools_with(conv));
  ASSERT_TRUE(r->json.has_value()) << r->error.value_or("");
  const std::string out = (dir / "out").string();
  // Split points 20 and 40 give three parts named stem-partN.wav. The quotes in the stem come back
  // escaped by the JSON encoding, and the array has no spaces.
  EXPECT_EQ(*r->json, "[\"" + out + "/in \\\"x\\\"-part1.wav\",\"" + out + "/in \\\"x\\\"-part2.wav\",\"" + out +
                          "/in \\\"x\\\"-part3.wav\"]");
}

TEST(RunJob, AStopBeforeOrAfterARunDoesNotStopTheNext) {
  TempDir dir;
  const auto conv = fake_converter(dir.path(), dir / "log");
  write_file(dir / "in.wav", "x");
  const std::string id = "left-over-mark";
  auto args = nlohmann::json{{"id", id},
                             {"input", (dir / "in.wav").string()},
                             {"outputDir", (dir / "out").string()},
                             {"namePattern", nullptr},
                             {"action", {{"kind", "cut"}, {"start", 1}}}};
  // A stop that came after an earlier run ended does not stop the next run.
  stop_job(id);
  // The stale mark from the stop above is cleared when this run starts, so the run succeeds.
  auto ok = run_job(json_args(args.dump()), tools_with(conv));
  ASSERT_TRUE(ok->json.has_value()) << ok->error.value_or("");
  // The cut action names its single output stem-cut.wav inside the output dir.
  EXPECT_EQ(*ok->json, "[\"" + (dir / "out" / "in-cut.wav").string() + "\"]");

  // Nor does a stop that came during a failed run.
  fs::remove(dir / "in.wav");
  // With the input gone, the run fails at the input check. The stop that follows marks the id only
  // after that run has ended.
  auto failed = run_job(json_args(args.dump()), tools_with(conv));
  ASSERT_TRUE(failed->error.has_value());
  EXPECT_EQ(*failed->error, "Input file does not exist");
  write_file(dir / "in.wav", "x");
  stop_job(id);
  // The mark from that late stop must not carry into this run.
  auto again = run_job(json_args(args.dump()), tools_with(conv));
  ASSERT_TRUE(again->json.has_value()) << again->error.value_or("");
}

TEST(RunJob, AStoppedRunAnswersStoppedAndTheNextRunIsNotStopped) {
  TempDir dir;
  // The extra script "exec sleep 30" keeps the converter running, so the stop lands mid-run.
  const auto conv = fake_converter(dir.path(), dir / "log", "00:00:10.00", "exec sleep 30");
  write_file(dir / "in.wav", "x");
  const std::string id = "stopped-run";
  auto args = nlohmann::json{{"id", id},
                             {"input", (dir / "in.wav").string()},
                             {"outputDir", (dir / "out").string()},
                             {"action", {{"kind", "enhance"}, {"target_lufs", -16}}}};
  auto responder = std::make_shared<RecordingResponder>();
  const auto tools = tools_with(conv);
  spawn_task([tools, responder, payload = json_args(args.dump())] {
    run_job_task(Call{"run_job", payload, responder, std::make_shared<RecordingApp>()}, tools);
  });
  // stop_when_running waits for the id to have a registered child before stopping. The stop
  // therefore hits a live run rather than only marking the id.
  ASSERT_TRUE(stop_when_running(id));
  ASSERT_TRUE(responder->wait(20));
  ASSERT_TRUE(responder->error.has_value());
  EXPECT_EQ(*responder->error, "Stopped");
  // The stopped run must leave nothing registered under its id.
  EXPECT_FALSE(live_jobs().is_running(id));

  const auto quick = fake_converter(dir.path(), dir / "log", "00:00:10.00");
  // Same id, with a converter that ends at once: the stop of the previous run must not leak into
  // this one.
  auto next = run_job(json_args(args.dump()), tools_with(quick));
  EXPECT_TRUE(next->json.has_value()) << next->error.value_or("");
}

TEST(RunJob, SpecialFilesAreRefusedWithoutHanging) {
  TempDir dir;
  const auto conv = fake_converter(dir.path(), dir / "log");
  // Each special file must be refused by the input check before any tool is started for it.
  for (const auto& [name, path] : special_files(dir / "in")) {
    SCOPED_TRACE(name);
    auto args = nlohmann::json{{"id", "special"},
                               {"input", path.string()},
                               {"outputDir", (dir / "out").string()},
                               {"action", {{"kind", "convert"}, {"format", "mp3"}}}};
    auto responder = std::make_shared<RecordingResponder>();
    const auto tools = tools_with(conv);
    spawn_task([tools, responder, payload = json_args(args.dump())] {
      run_job_task(Call{"run_job", payload, responder, std::make_shared<RecordingApp>()}, tools);
    });
    // The answer is awaited with a 10 s limit, so a run that blocks on the file fails the test
    // instead of hanging it.
    ASSERT_TRUE(responder->wait(10)) << "no answer";
    ASSERT_TRUE(responder->error.has_value());
    EXPECT_EQ(*responder->error, "Input file does not exist");
  }
  // dir/log is written only when the fake converter runs, so its absence shows that no file
  // started a converter.
  EXPECT_FALSE(fs::exists(dir / "log")) << "the converter was started";
}

// A converter that hangs while it reads the header (the duration probe) and otherwise writes
// "data" to its last argument, noting each such run in `ran`.
fs::path hanging_probe_converter(const fs::path& dir, const fs::path& ran) {
  const auto conv = dir / "fake-ffmpeg";
  // The probe is told apart by $2 being -hide_banner. Every other call takes its last argument as
  // the output path, appends a line to ran and writes data there.
  write_script(conv, "if [ \"$2\" = \"-hide_banner\" ]; then exec sleep 60; fi\nfor a; do out=\"$a\"; done\n"
                     "echo >> '" + ran.string() + "'; printf data > \"$out\"");
  return conv;
}

// The job is stopped all the same, whether the probe runs first (enhance) or beside the converter
// (convert).
TEST(RunJob, AHangingProbeIsStopped) {
  // Enhance waits on the probe before its step, while convert runs the probe beside its converter.
  // The stop must reach the probe in both layouts.
  const std::pair<const char*, nlohmann::json> actions[] = {
      {"enhance", {{"kind", "enhance"}, {"target_lufs", -16}}},
      {"convert", {{"kind", "convert"}, {"format", "wav"}}},
  };
  for (const auto& [name, action] : actions) {
    SCOPED_TRACE(name);
    TempDir dir;
    const auto conv = hanging_probe_converter(dir.path(), dir / "ran");
    write_file(dir / "in.wav", "x");
    const std::string id = std::string("hanging-probe-") + name;
    auto args = nlohmann::json{{"id", id},
                               {"input", (dir / "in.wav").string()},
                               {"outputDir", (dir / "out").string()},
                               {"action", action}};
    auto responder = std::make_shared<RecordingResponder>();
    const auto tools = tools_with(conv);
    spawn_task([tools, responder, payload = json_args(args.dump())] {
      run_job_task(Call{"run_job", payload, responder, std::make_shared<RecordingApp>()}, tools);
    });
    // Waits up to 20 s for a child registered in the Probe role, so the stop below targets the
    // probe itself.
    ASSERT_TRUE(live_jobs().is_running(id, ChildRole::Probe, std::chrono::seconds(20)));
    stop_job(id);
    ASSERT_TRUE(responder->wait(20)) << "the job pends";
    ASSERT_TRUE(responder->error.has_value());
    EXPECT_EQ(*responder->error, "Stopped");
    // A stopped job must leave no output file, whichever child was running.
    EXPECT_TRUE(names_in(dir / "out").empty()) << "a result was left";
  }
}

// Both wait at most this long for a job that should end at once; a probe left running holds the
// job for its whole minute.
constexpr auto kPrompt = std::chrono::seconds(20);

TEST(RunJob, AStopJustBeforeTheProbeIsRegisteredEndsTheProbe) {
  TempDir dir;
  const auto conv = hanging_probe_converter(dir.path(), dir / "ran");
  write_file(dir / "in.wav", "x");
  RecordingApp app;
  // The stop lands after the probe's stop check, before its handle is stored: nothing to kill yet.
  JobControl control("probe-gap", [](JobControl& job) { job.stop(); });
  // execute_job is called directly with a JobControl whose registration hook stops the job. This
  // places the stop after the probe's stop check but before its handle is stored.
  auto job = std::async(std::launch::async, [&] {
    return execute_job(app, control, (dir / "in.wav").string(), (dir / "out").string(), std::nullopt, Enhance{-16},
                       tools_with(conv));
  });
  // Unless the probe is ended once it is registered, it sleeps 60 s and outlasts kPrompt.
  ASSERT_EQ(job.wait_for(kPrompt), std::future_status::ready) << "the probe ran on";
  auto r = job.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Stopped");
  // ran stays absent only if no converter step started after the stop.
  EXPECT_FALSE(fs::exists(dir / "ran")) << "the converter ran after the stop";
}

TEST(RunJob, AJobThatFailsBeforeItNeedsTheLengthDoesNotWaitForTheProbe) {
  TempDir dir;
  const auto conv = hanging_probe_converter(dir.path(), dir / "ran");
  write_file(dir / "in.wav", "x");
  RecordingApp app;
  // Convert probes beside its converter; a format that cannot be a file's extension fails first.
  auto job = std::async(std::launch::async, [&] {
    // The format "a/b" cannot be an extension, so convert fails at once. The job must report that
    // without waiting on the probe, which would sleep 60 s here.
    return execute_job(app, "probe-unwanted", (dir / "in.wav").string(), (dir / "out").string(), std::nullopt,
                       Convert{"a/b", std::nullopt}, tools_with(conv));
  });
  ASSERT_EQ(job.wait_for(kPrompt), std::future_status::ready) << "the job waited for the probe";
  auto r = job.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot convert to \"a/b\": not a file format");
}

}  // namespace
}  // namespace velq::test
