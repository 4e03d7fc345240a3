/*
 * Socket-free request rules for the loopback file server: parse_request_head builds an HttpRequest
 * whose lower-cased headers back header, keeps_alive and has_body; route_target checks the token
 * and yields a file path or an offer id; answer_range reduces a Range header to one byte span, the
 * whole body, or 416. No function keeps state between calls.
 */
#include "shell/file_request.hpp"

#include <algorithm>
#include <limits>

#include "text/constant_time.hpp"

namespace velq {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Strips only spaces and tabs, the optional whitespace of HTTP, never other characters.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A run of decimal digits; values beyond 64 bits saturate, which still orders them correctly
// against any real file size.
std::optional<std::uint64_t> digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    // v * 10 + d overflows exactly when v exceeds (max - d) / 10; twenty nines end pinned at max
    // instead of wrapping to a small value.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) v = std::numeric_limits<std::uint64_t>::max();
    else v = v * 10 + d;
  }
  return v;
}

bool has_token(std::string_view list, std::string_view lower_token) {
  std::string lowered = lower_ascii(list);
  std::string_view rest = lowered;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    // With no comma, substr takes the rest, so the last element is checked too; after lowering,
    // "Keep-Alive , x" matches "keep-alive".
    if (trim_ows(rest.substr(0, comma)) == lower_token) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

const std::string* HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return &value;
  return nullptr;
}

bool HttpRequest::keeps_alive() const {
  const std::string* connection = header("connection");
  // HTTP/1.0 closes unless keep-alive is listed; HTTP/1.1 stays open unless close is listed.
  if (version == "HTTP/1.0") return connection && has_token(*connection, "keep-alive");
  return !(connection && has_token(*connection, "close"));
}

bool HttpRequest::has_body() const {
  if (header("transfer-encoding")) return true;
  const std::string* length = header("content-length");
  // Only the exact text "0" means no body, so "00" counts as one.
  return length && *length != "0";
}

std::optional<HttpRequest> parse_request_head(std::string_view head) {
  HttpRequest req;
  auto next_line = [&head]() -> std::optional<std::string_view> {
    if (head.empty()) return std::nullopt;
    const auto end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
    // Dropping a trailing CR lets CRLF and bare LF lines both parse.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  const auto first = next_line();
  if (!first) return std::nullopt;
  const auto sp1 = first->find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : first->find(' ', sp1 + 1);
  // Exactly two spaces are required: "GET /a b HTTP/1.1" has a third and is refused.
  if (sp2 == std::string_view::npos || first->find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
  req.method = std::string(first->substr(0, sp1));
  req.target = std::string(first->substr(sp1 + 1, sp2 - sp1 - 1));
  req.version = std::string(first->substr(sp2 + 1));
  if (req.method.empty() || !std::all_of(req.method.begin(), req.method.end(), is_token_char)) return std::nullopt;
  // Only "HTTP/1.0" and "HTTP/1.1" pass: eight characters with a 0 or 1 at the end.
  if (req.target.empty() || req.version.size() != 8 || !req.version.starts_with("HTTP/1.") ||
      (req.version[7] != '0' && req.version[7] != '1'))
    return std::nullopt;
  while (auto line = next_line()) {
    if (line->empty()) break;
    const auto colon = line->find(':');
    // A missing colon or an empty name refuses the head; a folded line starting with a space fails
    // the token check below.
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = line->substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return std::nullopt;
    std::string lower = lower_ascii(name);
    // Only Host may not repeat; other repeated headers are kept in order and header returns the
    // first.
    if (lower == "host" && req.header("host")) return std::nullopt;
    req.headers.emplace_back(std::move(lower), std::string(trim_ows(line->substr(colon + 1))));
  }
  return req;
}

bool host_names_loopback(const std::string* host, int port) {
  // Exact text only, so "localhost:PORT" or a Host without the port is refused.
  return host && *host == "127.0.0.1:" + std::to_string(port);
}

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Fewer than two characters after the %, as in "a%4", is malformed.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    // A NUL would cut the path short where it is used as a C string.
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

FileTarget route_target(std::string_view target, std::string_view token, const MayServe& may_serve) {
  if (const auto query = target.find('?'); query != std::string_view::npos) target = target.substr(0, query);
  if (!target.starts_with('/')) return {};
  target.remove_prefix(1);
  const auto slash = target.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view first = target.substr(0, slash);
  // With token "abc", "/abc/home/a" gives first "abc" and rest "/home/a".
  const std::string_view rest = target.substr(slash);  // keeps its leading "/"
  const std::string offers = std::string(token) + "-bytes";
  // Both comparisons always run, so the time taken says nothing about which one matched.
  const bool is_file = equal_in_constant_time(first, token);
  const bool is_offer = equal_in_constant_time(first, offers);
  if (is_offer) {
    const std::string_view id = rest.substr(1);
    // The id must be decimal digits only: "12a" or an empty id is refused.
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
    return {FileTarget::kOffer, std::string(id)};
  }
  if (!is_file) return {};
  auto path = percent_decode(rest);
  // The path is decoded before may_serve sees it, so the check applies to the name actually
  // opened.
  if (!path || !path->starts_with('/') || !may_serve(*path)) return {};
  return {FileTarget::kFile, std::move(*path)};
}

RangeAnswer answer_range(const std::string* range, std::uint64_t size) {
  if (!range) return {};
  std::string_view ranges = trim_ows(*range);
  const auto eq = ranges.find('=');
  // The unit is matched case-insensitively; any other unit leaves the header ignored.
  if (eq == std::string_view::npos || lower_ascii(trim_ows(ranges.substr(0, eq))) != "bytes") return {};
  ranges.remove_prefix(eq + 1);

  std::vector<RangeAnswer> satisfiable;
  bool any = false;
  while (true) {
    const auto comma = ranges.find(',');
    const std::string_view item = trim_ows(ranges.substr(0, comma));
    if (!item.empty()) {  // empty list elements are allowed and skipped
      const auto dash = item.find('-');
      if (dash == std::string_view::npos) return {};
      const std::string_view a = item.substr(0, dash), b = item.substr(dash + 1);
      if (a.empty()) {  // suffix range: the last N bytes
        const auto n = digits(b);
        if (!n) return {};
        // Size 1000: "-300" gives 700..999 and "-5000" clamps to 0..999; "-0" counts as a range
        // but is not satisfiable.
        if (*n > 0 && size > 0) satisfiable.push_back({RangeAnswer::kPartial, size - std::min(*n, size), size - 1});
        else if (*n > 0) return {};  // nothing to cut from an empty file: answer it whole
      } else {
        const auto first = digits(a);
        if (!first) return {};
        std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
        if (!b.empty()) {
          const auto l = digits(b);
          // A last byte below the first makes the header invalid, so the whole body is answered.
          if (!l || *l < *first) return {};
          last = *l;
        }
        // Size 1000: "500-" and "500-2000" both give 500..999; "1000-" counts but cannot be
        // satisfied.
        if (*first < size) satisfiable.push_back({RangeAnswer::kPartial, *first, std::min(last, size - 1)});
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
    ranges.remove_prefix(comma + 1);
  }
  // "bytes=" or "bytes=,," names no range at all, so the whole body is answered.
  if (!any) return {};
  // Ranges were named but none fits, as "2000-" on 1000 bytes: 416.
  if (satisfiable.empty()) return {RangeAnswer::kUnsatisfiable};
  if (satisfiable.size() > 1) return {};
  return satisfiable.front();
}

}  // namespace velq
