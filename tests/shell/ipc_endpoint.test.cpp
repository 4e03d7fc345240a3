/*
 * Tests IpcEndpoint::answer with a RecordingReply that logs every send and a Fixture that builds a
 * fresh endpoint for each request, with the key "key", a permit refusing one command and a handler
 * that runs on_call and keeps the Call. The cases check that a request not from the page is
 * refused with 403 before its JSON or the permit is looked at, that each admitted request gets
 * exactly one answer, how bodies become arguments, and that byte answers go through the offer when
 * one is set.
 */
#include "shell/ipc_endpoint.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace velq;

namespace {

struct Sent {
  int status;
  std::string type;
  std::string body;
};

// Logs sends in order; send_bytes records status 200 and an octet-stream type itself, so a direct
// byte answer is told apart from an offered one by its type.
class RecordingReply : public IpcReply {
 public:
  explicit RecordingReply(std::vector<Sent>& log) : log_(log) {}
  void send(int status, std::string_view type, std::string body) override {
    log_.push_back({status, std::string(type), std::move(body)});
  }
  void send_bytes(Bytes bytes) override {
    log_.push_back({200, "application/octet-stream", std::string(bytes.begin(), bytes.end())});
  }

 private:
  // Held by reference: the vector must outlive every use of the reply.
  std::vector<Sent>& log_;
};

IpcRequest admitted(std::string command, std::string body = "{}") {
  // Passes every gate: from our page, POST, and the key the fixture's endpoint expects.
  return {true, "POST", "key", std::move(command), "application/json", std::move(body)};
}

// One endpoint whose handler runs `on_call` and whose permit refuses "plugin:denied|x".
struct Fixture {
  std::vector<Sent> sent;
  std::vector<Call> calls;
  // By default every call answers "1"; cases replace this before answer().
  std::function<void(Call&)> on_call = [](Call& c) { c.responder->resolve_json("1"); };
  // Empty unless a test sets it, so byte answers are sent directly.
  OfferBytes offer;

  void answer(IpcRequest request) {
    IpcEndpoint endpoint(
        "key",
        [](std::string_view command, const Json&) -> Status {
          if (command == "plugin:denied|x") return fail("plugin:denied|x is not allowed");
          return ok_status();
        },
        [this](Call call) {
          on_call(call);
          calls.push_back(std::move(call));
          // The command drops its responder as it ends; the never-answering case expects its 500
          // to be logged by the time answer() returns.
          calls.back().responder.reset();  // the command lets go of its responder
        },
        offer, nullptr);
    endpoint.answer(std::move(request), std::make_shared<RecordingReply>(sent));
  }
};

}  // namespace

TEST(IpcEndpoint, RefusesCallsThatAreNotFromOurPageBeforeAnythingElse) {
  const std::string refused = "\"Refused: the call did not come from the application's own page\"";
  IpcRequest wrong_key = admitted("run_job");
  wrong_key.key = "kez";
  IpcRequest other_view = admitted("run_job");
  other_view.from_own_page = false;
  IpcRequest get = admitted("run_job");
  get.method = "GET";
  // An empty key, a refused command and a body that is not JSON together: the 403 shows the origin
  // check runs before parsing and the permit.
  IpcRequest no_key = admitted("plugin:denied|x", "not json");
  no_key.key = "";
  for (const IpcRequest& r : {wrong_key, other_view, get, no_key}) {
    Fixture f;
    f.answer(r);
    ASSERT_EQ(f.sent.size(), 1u) << r.command;
    EXPECT_EQ(f.sent[0].status, 403);
    EXPECT_EQ(f.sent[0].body, refused);
    EXPECT_TRUE(f.calls.empty());
  }
}

TEST(IpcEndpoint, EveryAdmittedRequestGetsExactlyOneAnswer) {
  struct Case {
    const char* name;
    IpcRequest request;
    std::function<void(Call&)> on_call;
    int status;
    std::string body;
    bool reaches_handler;
  } cases[] = {
      {"bad json", admitted("run_job", "{oops"), nullptr, 400, R"("The arguments of run_job are not valid JSON")", false},
      {"permit refuses", admitted("plugin:denied|x"), nullptr, 400, R"("plugin:denied|x is not allowed")", false},
      {"handler answers", admitted("run_job"), [](Call& c) { c.responder->resolve_json("7"); }, 200, "7", true},
      {"second answer dropped", admitted("run_job"),
       [](Call& c) {
         // Only the first answer counts, so the reject gives 400 "first" and the later resolve is
         // dropped.
         c.responder->reject("first");
         c.responder->resolve_json("second");
       },
       400, R"("first")", true},
      {"handler never answers", admitted("run_job"), [](Call&) {}, 500, R"("The command ended without an answer")",
       true},
  };
  for (auto& c : cases) {
    Fixture f;
    if (c.on_call) f.on_call = c.on_call;
    f.answer(c.request);
    ASSERT_EQ(f.sent.size(), 1u) << c.name;
    EXPECT_EQ(f.sent[0].status, c.status) << c.name;
    EXPECT_EQ(f.sent[0].body, c.body) << c.name;
    // Errors as well as results are sent as JSON.
    EXPECT_EQ(f.sent[0].type, "application/json") << c.name;
    EXPECT_EQ(f.calls.size(), c.reaches_handler ? 1u : 0u) << c.name;
  }
}

TEST(IpcEndpoint, HandsTheHandlerTheCallAsSent) {
  Fixture f;
  f.answer(admitted("plugin:dialog|open", R"({"multiple":true})"));
  // An empty body is read as an empty JSON object.
  IpcRequest empty = admitted("dev_start", "");
  f.answer(empty);
  IpcRequest binary = admitted("read_audio", std::string("\x00\xff", 2));
  // This content type makes the arguments raw bytes instead of parsed JSON.
  binary.content_type = "application/octet-stream";
  f.answer(binary);
  ASSERT_EQ(f.calls.size(), 3u);
  EXPECT_EQ(f.calls[0].name, "plugin:dialog|open");
  EXPECT_EQ(f.calls[0].args.json, Json::parse(R"({"multiple":true})"));
  EXPECT_EQ(f.calls[1].args.json, Json::object());  // no body reads as no arguments
  EXPECT_TRUE(f.calls[2].args.is_bytes);
  EXPECT_EQ(f.calls[2].args.bytes, (Bytes{0x00, 0xff}));
}

TEST(IpcEndpoint, BinaryAnswersGoThroughTheOfferWhenThereIsOne) {
  const auto answer_bytes = [](Call& c) { c.responder->resolve_bytes(Bytes{1, 2, 3}); };
  Fixture direct;
  direct.on_call = answer_bytes;
  direct.answer(admitted("read_audio"));
  ASSERT_EQ(direct.sent.size(), 1u);
  EXPECT_EQ(direct.sent[0].type, "application/octet-stream");
  EXPECT_EQ(direct.sent[0].body, "\x01\x02\x03");

  Fixture offered;
  offered.on_call = answer_bytes;
  Bytes held;
  // With an offer the bytes are handed over and the reply is JSON naming the returned URL, under
  // the velq bytes type.
  offered.offer = [&](Bytes b) {
    held = std::move(b);
    return std::string("http://127.0.0.1:1/t-bytes/0");
  };
  offered.answer(admitted("read_audio"));
  ASSERT_EQ(offered.sent.size(), 1u);
  EXPECT_EQ(offered.sent[0].type, "application/x-velq-bytes+json");
  EXPECT_EQ(Json::parse(offered.sent[0].body), Json({{"bytes", "http://127.0.0.1:1/t-bytes/0"}}));
  EXPECT_EQ(held, (Bytes{1, 2, 3}));
}
