/*
 * Turns the page's command arguments into typed values and failure texts. arg_value finds a key in
 * a JSON object payload, and arg_string, arg_optional_string and arg_string_list convert what it
 * finds. invalid_args_text wraps every failure. Type errors name the value that came through
 * describe_value, which quotes strings with quoted and append_utf8. json_string and
 * json_string_array go the other way and write answers as JSON text.
 */
#include "bridge/args.hpp"

#include <cstdio>

#include "text/number.hpp"

namespace velq {

// For key path, command open and detail x, this gives: invalid args `path` for command `open`: x.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return s;
}

namespace {

// Writes c as one to four UTF-8 bytes, chosen by its range. For example, é (0xE9) becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A quoted, escaped text as debug output shows it: "a\"b\n", control characters as \u{1b}.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c = b;
    size_t len = 1;
    if (b >= 0xF0 && i + 3 < s.size()) {
      c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
    } else if (b >= 0xE0 && i + 2 < s.size()) {
      c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if (b >= 0xC0 && i + 1 < s.size()) {
      c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    }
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
          append_utf8(out, c);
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
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + decimal_with_fraction(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Remaining JSON types, such as binary values, are named bytes.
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
  // A JSON payload that is not an object is reported as a missing key, the same as an object
  // without that key.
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
  // Only a JSON payload can leave a key absent. A bytes payload falls through to arg_string and
  // fails there, and a non-object JSON payload counts as absent.
  if (!args.is_bytes) {
    if (!args.json.is_object()) return std::optional<std::string>{};
    auto it = args.json.find(std::string(key));
    if (it == args.json.end() || it->is_null()) return std::optional<std::string>{};
  }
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
    // One non-string item fails the whole list, so ["a",1] reports integer `1`.
    if (!item.is_string()) return fail(invalid_args_text(key, command, invalid_type_text(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string json_string(std::string_view s) {
  // Produces compact output with non-ASCII kept as UTF-8. Invalid UTF-8 is replaced instead of
  // raising an exception.
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_string_array(const std::vector<std::string>& items) {
  // An empty vector gives [].
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += json_string(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace velq
