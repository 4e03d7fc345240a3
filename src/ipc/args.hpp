#pragma once
// Argument decoding shared by every command: each key is looked up and converted in turn, and the
// first failure becomes the call's failure text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/call.hpp"
#include "text/result.hpp"

namespace velq {

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);

// What a JSON value is, as error texts name it: "null", "boolean `true`", "integer `5`",
// "floating point `50.0`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& v);

// "invalid type: {what came}, expected {wanted}"
std::string invalid_type_text(const Json& v, std::string_view expected);

// The value under `key`, or the invalid-args failure for a bytes payload or a missing key.
Result<const Json*> arg_value(const Payload& args, std::string_view command, std::string_view key);

Result<std::string> arg_string(const Payload& args, std::string_view command, std::string_view key);
// Absent or null gives no value.
Result<std::optional<std::string>> arg_optional_string(const Payload& args, std::string_view command,
                                                       std::string_view key);
Result<std::vector<std::string>> arg_string_list(const Payload& args, std::string_view command,
                                                 std::string_view key);

// A JSON text holding one string, with JSON escaping.
std::string json_string(std::string_view s);
// Compact JSON array of strings: ["a","b"].
std::string json_string_array(const std::vector<std::string>& items);

}  // namespace velq
