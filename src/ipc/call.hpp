#pragma once
// One command call from the page, as the shell hands it to the dispatch: no GTK types here, so
// commands can be driven by tests with a fake responder.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velq {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// What the page sent: normally a JSON value; the shell can also deliver a raw byte body.
struct Payload {
  bool is_bytes = false;
  Json json;  // meaningful when !is_bytes
  Bytes bytes;
};

// Answers one call exactly once. Implementations may be used from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve_json(std::string json_text) = 0;
  virtual void resolve_bytes(Bytes bytes) = 0;
  virtual void reject(std::string text) = 0;
};

// The running application as commands see it.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Broadcasts a named event with a JSON payload text to every listener. Any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

struct Call {
  std::string name;
  Payload args;
  std::shared_ptr<Responder> responder;
  std::shared_ptr<AppHandle> app;
};

}  // namespace velq
