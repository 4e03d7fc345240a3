/*
 * Decodes command arguments from a call payload and writes the failure texts the page receives.
 * Each arg_ reader starts from arg_value, which rejects a bytes payload and a missing key, and
 * then checks the JSON type. The first mismatch becomes invalid_args_text around
 * invalid_type_text. Its describe_value shows the value that came and escapes strings through
 * quoted. json_string and json_string_array build JSON answers.
 */
#include "ipc/args.hpp"

#include <cstdio>

#include "text/number.hpp"
#include "text/utf8.hpp"

namespace velq {

// For key name and command rename, this gives "invalid args `name` for command `rename`: "
// followed by the detail.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return s;
}

namespace {

// A quoted, escaped text as debug output shows it: "a\"b\n", control characters as \u{1b}.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    // decode_utf8_at gives the code point at i and the number of bytes it spans, and len moves i
    // past the whole sequence.
    const auto [c, len] = decode_utf8_at(s, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          // A printable character is copied as its original bytes. Bytes that are not UTF-8 become
          // the replacement character U+FFFD.
          out += c == kNotUtf8 ? std::string_view("\xEF\xBF\xBD") : std::string_view(s).substr(i, len);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    // Unsigned JSON integers are read as uint64, so values above the int64 range print exactly.
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + decimal_with_fraction(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "bytes";
  }
}

std::string invalid_type_text(const Json& v, std::string_view expected) {
  std::string s = "invalid type: " + describe_value(v) + ", expected ";
  s.append(expected);
  return s;
}

Result<const Json*> arg_value(const Payload& args, std::string_view command, std::string_view key) {
  if (args.is_bytes) {
    std::string detail = "command ";
    detail.append(command).append(" expected a value for key ").append(key).append(
        " but the IPC call used a bytes payload");
    return fail(invalid_args_text(key, command, detail));
  }
  // A payload that is JSON but not an object gets the missing-key text.
  if (args.json.is_object()) {
    auto it = args.json.find(std::string(key));
    if (it != args.json.end()) return &*it;
  }
  std::string detail = "command ";
  detail.append(command).append(" missing required key ").append(key);
  return fail(invalid_args_text(key, command, detail));
}

Result<std::string> arg_string(const Payload& args, std::string_view command, std::string_view key) {
  auto v = arg_value(args, command, key);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_string()) return fail(invalid_args_text(key, command, invalid_type_text(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> arg_optional_string(const Payload& args, std::string_view command,
                                                       std::string_view key) {
  if (!args.is_bytes) {
    // A null or array payload means every optional key is absent, and a key whose value is null is
    // absent too.
    if (!args.json.is_object()) return std::optional<std::string>{};
    auto it = args.json.find(std::string(key));
    if (it == args.json.end() || it->is_null()) return std::optional<std::string>{};
  }
  // A value that is present and not null must be a string, so 5 fails with: invalid type: integer
  // `5`, expected a string.
  auto s = arg_string(args, command, key);
  if (!s) return std::move(s).take_error();
  return std::optional<std::string>(std::move(s).value());
}

Result<std::vector<std::string>> arg_string_list(const Payload& args, std::string_view command,
                                                 std::string_view key) {
  auto v = arg_value(args, command, key);
  if (!v) return std::move(v).take_error();
  const Json& list = **v;
  if (!list.is_array()) return fail(invalid_args_text(key, command, invalid_type_text(list, "a sequence")));
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const Json& item : list) {
    if (!item.is_string()) return fail(invalid_args_text(key, command, invalid_type_text(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string json_string(std::string_view s) {
  // Indent -1 gives compact text, ensure_ascii false keeps UTF-8, and the replace handler keeps
  // bad bytes from throwing.
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_string_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += json_string(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace velq
