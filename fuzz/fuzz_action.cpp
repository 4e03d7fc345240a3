// The run_job arguments as the page sends them: a JSON text, its members read through the IPC's
// argument decoding and `action` through the action decoder. Every refusal must be a text, and a
// text that names a JSON value must stay printable as JSON itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ipc/args.hpp"
#include "jobs/action.hpp"
#include "text/utf8.hpp"

using namespace velq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;

  Payload args;
  args.json = value;
  for (std::string_view key : {"id", "input", "outputDir", "path"}) (void)arg_string(args, "run_job", key);
  (void)arg_optional_string(args, "run_job", "namePattern");
  (void)arg_string_list(args, "run_job", "paths");

  // The whole value as an action, and its `action` member the way run_job takes it.
  (void)decode_action(value);
  if (value.is_object() && value.contains("action")) {
    auto decoded = decode_action(value["action"]);
    if (!decoded) {
      const std::string msg = invalid_args_text("action", "run_job", decoded.error());
      // The page receives the refusal as a JSON string; the text must survive that.
      if (is_valid_utf8(msg) && Json::parse(json_string(msg), nullptr, false) != Json(msg)) std::abort();
    }
  }
  // Each piece alone, as the decoder hands values to them.
  (void)decode_action_kind(value);
  (void)decode_strength(value);
  (void)decode_cut_end(value);
  (void)decode_points(value);
  (void)describe_value(value);
  return 0;
}
