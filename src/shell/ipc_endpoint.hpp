#pragma once
// The page's calls as the shell receives them, without GTK: the key check, the permission check,
// the one command handler, and exactly one answer for every call.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ipc/call.hpp"
#include "text/result.hpp"

namespace velq {

// One call as read off the page's request.
struct IpcRequest {
  bool from_own_page = false;  // sent by the view showing our page, not by another frame or view
  std::string method;
  std::string key;           // the X-Velq-Key header
  std::string command;       // the path after "/ipc/", unescaped
  std::string content_type;
  std::string body;
};

// Where the answer goes: the scheme request in the app, a recorder in tests. Any thread; the
// endpoint calls it once per request.
class IpcReply {
 public:
  virtual ~IpcReply() = default;
  virtual void send(int status, std::string_view type, std::string body) = 0;
  virtual void send_bytes(Bytes bytes) = 0;
};

// Success, or the refusal text the page receives.
using Permit = std::function<Status(std::string_view command, const Json& args)>;
// Answers every command call the permit admitted, unknown names included.
using CommandHandler = std::function<void(Call)>;
// Holds a binary answer for one read by the page and gives its address; empty when no loopback
// server runs, and the bytes are then sent in the scheme's answer itself.
using OfferBytes = std::function<std::string(Bytes)>;

inline constexpr std::string_view kRefusedText = "Refused: the call did not come from the application's own page";
inline constexpr std::string_view kNoAnswerText = "The command ended without an answer";

class IpcEndpoint {
 public:
  IpcEndpoint(std::string key, Permit permit, CommandHandler handler, OfferBytes offer,
              std::shared_ptr<AppHandle> app);
  void answer(IpcRequest request, std::shared_ptr<IpcReply> reply) const;

 private:
  std::string key_;
  Permit permit_;
  CommandHandler handler_;
  OfferBytes offer_;
  std::shared_ptr<AppHandle> app_;
};

}  // namespace velq
