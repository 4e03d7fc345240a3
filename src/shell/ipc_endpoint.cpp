/*
 * Checks each page call and wraps its reply so it is answered exactly once. answer() refuses calls
 * that fail the own-page, key or method checks with a 403. It parses the body as raw bytes or as
 * JSON, asks the permit, and then passes the call to the one handler. OnceResponder shares an
 * atomic flag among all answer paths and its destructor, so the first answer wins. A call the
 * handler drops unanswered gets a 500.
 */
#include "shell/ipc_endpoint.hpp"

#include <atomic>

#include "ipc/args.hpp"
#include "text/constant_time.hpp"

namespace velq {
namespace {

// Turns a command's answers into one reply: later answers are dropped, and a call that ends
// without one still gets an answer, so the page's promise never stays pending.
class OnceResponder : public Responder {
 public:
  OnceResponder(std::shared_ptr<IpcReply> reply, OfferBytes offer) : reply_(std::move(reply)), offer_(std::move(offer)) {}
  // This runs when the last holder of the responder lets go of it. If nothing answered by then,
  // the page still receives an error instead of a pending promise.
  ~OnceResponder() override {
    if (!answered_.exchange(true)) reply_->send(500, "application/json", json_string(kNoAnswerText));
  }

  void resolve_json(std::string json_text) override { send(200, "application/json", std::move(json_text)); }
  void reject(std::string text) override { send(400, "application/json", json_string(text)); }
  void resolve_bytes(Bytes bytes) override {
    // The exchange also lets answers racing from several threads produce only one reply.
    if (answered_.exchange(true)) return;
    // The page fetches the bytes from the loopback server when there is one.
    if (offer_) reply_->send(200, "application/x-velq-bytes+json", Json{{"bytes", offer_(std::move(bytes))}}.dump());
    else reply_->send_bytes(std::move(bytes));
  }

 private:
  void send(int status, std::string_view type, std::string body) {
    if (!answered_.exchange(true)) reply_->send(status, type, std::move(body));
  }

  std::shared_ptr<IpcReply> reply_;
  OfferBytes offer_;
  std::atomic<bool> answered_{false};
};

}  // namespace

IpcEndpoint::IpcEndpoint(std::string key, Permit permit, CommandHandler handler, OfferBytes offer,
                         std::shared_ptr<AppHandle> app)
    : key_(std::move(key)),
      permit_(std::move(permit)),
      handler_(std::move(handler)),
      offer_(std::move(offer)),
      app_(std::move(app)) {}

void IpcEndpoint::answer(IpcRequest request, std::shared_ptr<IpcReply> reply) const {
  // All three failures get the same refusal. The key comparison takes the same time whatever
  // prefix matches.
  if (!request.from_own_page || !equal_in_constant_time(request.key, key_) || request.method != "POST") {
    reply->send(403, "application/json", json_string(kRefusedText));
    return;
  }
  // The responder is created before parsing, so parse and permit rejections also go through the
  // once-only path.
  auto responder = std::make_shared<OnceResponder>(std::move(reply), offer_);
  const std::string& command = request.command;

  Payload payload;
  // The prefix test accepts the type with parameters appended.
  if (request.content_type.starts_with("application/octet-stream")) {
    payload.is_bytes = true;
    payload.bytes.assign(request.body.begin(), request.body.end());
  } else {
    // An empty body counts as an empty object. The non-throwing parse marks bad JSON as discarded
    // instead of throwing.
    payload.json = Json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
    if (payload.json.is_discarded()) return responder->reject("The arguments of " + command + " are not valid JSON");
  }
  // For a binary payload the permit sees the untouched json member.
  if (auto allowed = permit_(command, payload.json); !allowed) return responder->reject(allowed.error());
  // `command` refers to request.command, so it must not be read after this move.
  handler_(Call{std::move(request.command), std::move(payload), std::move(responder), app_});
}

}  // namespace velq
