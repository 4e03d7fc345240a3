#pragma once
// The rules of the loopback file server that need no socket: reading a request head, deciding what
// a request may have, and answering a Range header (RFC 9110). Kept apart so they are tested as
// plain tables.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velq {

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;  // "HTTP/1.1" or "HTTP/1.0"
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed

  // The first value of a header, by lower-case name.
  const std::string* header(std::string_view lower_name) const;
  // Whether the connection may carry another request after this one.
  bool keeps_alive() const;
  // A GET with a body would leave unread bytes in the stream; such a connection is closed after
  // the answer.
  bool has_body() const;
};

// Parses a request head: the request line and the header lines, without the blank line that ends
// it. None when it is not a well-formed HTTP/1.x request head, or when it has more than one Host
// header (RFC 9112 section 3.2: two could name two hosts, and only the first would be checked).
std::optional<HttpRequest> parse_request_head(std::string_view head);

// Whether a Host header names this server ("127.0.0.1:PORT"). A page of another site that reaches
// the loopback port through a rebound DNS name carries that name here instead.
bool host_names_loopback(const std::string* host, int port);

// What a request target asks for, once the token has been checked.
struct FileTarget {
  enum Kind { kRefused, kFile, kOffer } kind = kRefused;
  std::string value;  // the absolute file path, or the offer's id
};

// Whether a file may be served, by its absolute path.
using MayServe = std::function<bool(std::string_view path)>;

// "/TOKEN/<percent-encoded absolute path>" names a file, admitted only when `may_serve` admits its
// path; "/TOKEN-bytes/<id>" names a one-time byte offer. Anything else, a wrong
// token included, is refused. The token is compared in constant time.
FileTarget route_target(std::string_view target, std::string_view token, const MayServe& may_serve);

// Decodes %XX escapes; none when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// The answer to a Range header for a representation of `size` bytes.
struct RangeAnswer {
  enum Kind { kWhole, kPartial, kUnsatisfiable } kind = kWhole;
  std::uint64_t first = 0;  // kPartial: the first and last byte, inclusive
  std::uint64_t last = 0;
};

// RFC 9110 section 14: one satisfiable range gives it; a header that does not parse is ignored
// (the whole representation); a range set with no satisfiable range is 416; a set of several
// ranges is answered whole, which the RFC allows.
RangeAnswer answer_range(const std::string* range, std::uint64_t size);

}  // namespace velq
