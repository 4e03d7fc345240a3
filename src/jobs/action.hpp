#pragma once
// The operation of a job and the arguments of run_job.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ipc/call.hpp"
#include "text/result.hpp"

namespace velq {

struct Denoise {
  std::uint8_t strength = 0;  // 0-255, used up to 100
};
struct Convert {
  std::string format;
  std::optional<std::string> bitrate;
};
struct Cut {
  double start = 0;
  std::optional<double> end;
};
struct Split {
  std::vector<double> points;
};
struct Enhance {
  double target_lufs = 0;
};
// Variant index = kind index: 0 denoise, 1 convert, 2 cut, 3 split, 4 enhance.
using Action = std::variant<Denoise, Convert, Cut, Split, Enhance>;

// Decodes the JSON value of `action`. The error is the bare detail text, for example
// "missing field `kind`", "unknown variant `Cut`, expected one of `denoise`, `convert`, `cut`,
// `split`, `enhance`", "invalid type: floating point `50.0`, expected u8",
// "invalid length 1, expected struct variant Action::Cut with 2 elements". run_job wraps it as
// invalid_args_text("action", "run_job", detail).
Result<Action> decode_action(const Json& value);

// The pieces, exposed for tests.
Result<std::size_t> decode_action_kind(const Json& value);
Result<std::uint8_t> decode_strength(const Json& value);
Result<std::optional<double>> decode_cut_end(const Json& value);
Result<std::vector<double>> decode_points(const Json& value);

}  // namespace velq
