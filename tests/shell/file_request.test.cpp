/*
 * Table-driven tests of the request helpers: answer_range, which turns an optional Range header
 * and a file size into a whole, partial or unsatisfiable answer, route_target, which splits a
 * request target into a file path or a byte offer behind the token and a MayServe filter,
 * parse_request_head, host_names_loopback and equal_in_constant_time. Each loop reports the
 * failing input with its expectation.
 */
#include "shell/file_request.hpp"

#include <gtest/gtest.h>

#include "text/constant_time.hpp"

namespace velq {
namespace {

TEST(AnswerRange, FollowsRfc9110) {
  using K = RangeAnswer;
  struct Case {
    const char* header;  // nullptr: no Range header
    std::uint64_t size;
    RangeAnswer::Kind kind;
    // Inclusive byte offsets, compared only for partial answers, so the 0, 0 of other rows are
    // never checked; for example "bytes=-500" on 1000 bytes is 1000 - 500 = 500 through 999.
    std::uint64_t first, last;
  } cases[] = {
      {nullptr, 1000, K::kWhole, 0, 0},
      {"bytes=0-499", 1000, K::kPartial, 0, 499},
      {"bytes=500-", 1000, K::kPartial, 500, 999},
      {"bytes=-500", 1000, K::kPartial, 500, 999},       // suffix: the last 500 bytes
      {"bytes=-5000", 1000, K::kPartial, 0, 999},        // suffix longer than the file: all of it
      {"bytes=900-5000", 1000, K::kPartial, 900, 999},   // last byte past the end is clipped
      {"bytes=999-999", 1000, K::kPartial, 999, 999},
      {"Bytes = 10-19 ", 1000, K::kPartial, 10, 19},      // the unit is case-insensitive
      {"bytes=0-99999999999999999999999", 1000, K::kPartial, 0, 999},  // saturates, no wrap
      {"bytes=100-50", 1000, K::kWhole, 0, 0},           // invalid: ignored
      {"bytes=5-abc", 1000, K::kWhole, 0, 0},
      {"bytes=abc", 1000, K::kWhole, 0, 0},
      {"bytes=", 1000, K::kWhole, 0, 0},
      {"bytes=-", 1000, K::kWhole, 0, 0},
      {"items=0-5", 1000, K::kWhole, 0, 0},              // unknown unit
      {"0-5", 1000, K::kWhole, 0, 0},
      {"bytes=1000-", 1000, K::kUnsatisfiable, 0, 0},
      {"bytes=5000-6000", 1000, K::kUnsatisfiable, 0, 0},
      {"bytes=-0", 1000, K::kUnsatisfiable, 0, 0},
      {"bytes=18446744073709551616-", 1000, K::kUnsatisfiable, 0, 0},
      {"bytes=0-", 0, K::kUnsatisfiable, 0, 0},           // nothing to give from an empty file
      {"bytes=-10", 0, K::kWhole, 0, 0},
      {"bytes=0-1,5-9", 1000, K::kWhole, 0, 0},           // several ranges: whole is allowed
      {"bytes=0-1, 2000-3000", 1000, K::kPartial, 0, 1},  // only one of them satisfiable
      {"bytes=2000-,3000-", 1000, K::kUnsatisfiable, 0, 0},
      {"bytes=0-1,x", 1000, K::kWhole, 0, 0},
      {"bytes=, 3-4", 1000, K::kPartial, 3, 4},           // empty list elements are allowed
  };
  for (const auto& c : cases) {
    // answer_range takes a pointer, so a null header row passes nullptr (no Range header) rather
    // than a pointer to an empty string.
    const std::string header = c.header ? c.header : "";
    const RangeAnswer got = answer_range(c.header ? &header : nullptr, c.size);
    EXPECT_EQ(got.kind, c.kind) << (c.header ? c.header : "(none)");
    // Checking both kinds first keeps a wrong kind from also producing misleading offset failures.
    if (c.kind == K::kPartial && got.kind == K::kPartial) {
      EXPECT_EQ(got.first, c.first) << c.header;
      EXPECT_EQ(got.last, c.last) << c.header;
    }
  }
}

TEST(RouteTarget, AdmitsOnlyWhatTheFilterAdmitsAndOffersBehindTheToken) {
  const std::string token = "0123abcd";
  // Matches by suffix only and case-sensitively, which is why ".mp3" and ".MP3" are listed
  // separately and "x.wav%00.txt", decoded, ends in ".txt".
  const MayServe audio_name = [](std::string_view path) {
    for (std::string_view ext : {".wav", ".mp3", ".MP3", ".flac"})
      if (path.ends_with(ext)) return true;
    return false;
  };
  using K = FileTarget;
  struct Case {
    const char* target;
    FileTarget::Kind kind;
    const char* value;
  } cases[] = {
      {"/0123abcd/home/u/song.wav", K::kFile, "/home/u/song.wav"},
      {"/0123abcd/home/u/My%20Song%20%C3%A9t%C3%A9.MP3", K::kFile, "/home/u/My Song été.MP3"},
      {"/0123abcd/home/u/a%3Fb.flac?x=1", K::kFile, "/home/u/a?b.flac"},  // the query is not the path
      {"/0123abcd-bytes/17", K::kOffer, "17"},
      {"/0123abcd/etc/passwd", K::kRefused, ""},         // not an audio name
      {"/0123abcd/home/u/notes.txt", K::kRefused, ""},
      {"/0123abcd/home/u/x.wav%00.txt", K::kRefused, ""},  // no NUL smuggled into the path
      {"/0123abcd/home/u/x%2.wav", K::kRefused, ""},     // malformed escape
      {"/0123abcd/", K::kRefused, ""},
      {"/0123abcd", K::kRefused, ""},
      {"/0123abce/home/u/song.wav", K::kRefused, ""},    // wrong token
      {"/0123abc/home/u/song.wav", K::kRefused, ""},
      {"/home/u/song.wav", K::kRefused, ""},
      {"/0123abcd-bytes/", K::kRefused, ""},
      {"/0123abcd-bytes/1/2", K::kRefused, ""},
      {"http://127.0.0.1/0123abcd/a.wav", K::kRefused, ""},
  };
  for (const auto& c : cases) {
    // For kFile the value is the percent-decoded path without the token or query, e.g. "%20"
    // becomes a space; for kOffer it is the text after "-bytes/", here "17".
    const FileTarget got = route_target(c.target, token, audio_name);
    EXPECT_EQ(got.kind, c.kind) << c.target;
    // A refused target carries no value worth checking.
    if (c.kind != K::kRefused) {
      EXPECT_EQ(got.value, c.value) << c.target;
    }
  }
}

TEST(ParseRequestHead, ReadsLineAndHeaders) {
  // The lookup by "range" finds "RANGE", and the value comes back without the spaces around it;
  // HTTP/1.1 without a Connection header keeps the connection alive.
  const auto req = parse_request_head("GET /t/a.wav HTTP/1.1\r\nHost: 127.0.0.1:80\r\nRANGE:  bytes=0-1 \r\n");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "GET");
  EXPECT_EQ(req->target, "/t/a.wav");
  ASSERT_TRUE(req->header("range"));
  EXPECT_EQ(*req->header("range"), "bytes=0-1");
  EXPECT_TRUE(req->keeps_alive());
  EXPECT_FALSE(req->has_body());

  // Each is refused: no text, no version, an unknown version, a double space, a "(" in the method,
  // a header without a colon or with an empty name, and a second Host differing only in case.
  for (const char* bad : {"", "GET /\r\n", "GET / HTTP/2.0", "GET  / HTTP/1.1", "G(T / HTTP/1.1",
                          "GET / HTTP/1.1\r\nNo colon here", "GET / HTTP/1.1\r\n: empty name",
                          "GET / HTTP/1.1\r\nHost: 127.0.0.1:80\r\nhost: evil.example"})
    EXPECT_FALSE(parse_request_head(bad)) << bad;
}

TEST(ParseRequestHead, KeepAliveAndBody) {
  struct Case {
    const char* head;
    bool keeps_alive, has_body;
  } cases[] = {
      {"GET / HTTP/1.1", true, false},
      {"GET / HTTP/1.1\r\nConnection: Close", false, false},
      {"GET / HTTP/1.1\r\nConnection: upgrade, close", false, false},
      {"GET / HTTP/1.0", false, false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive", true, false},
      {"GET / HTTP/1.1\r\nContent-Length: 5", true, true},
      {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked", true, true},
  };
  for (const auto& c : cases) {
    const auto req = parse_request_head(c.head);
    ASSERT_TRUE(req) << c.head;
    EXPECT_EQ(req->keeps_alive(), c.keeps_alive) << c.head;
    EXPECT_EQ(req->has_body(), c.has_body) << c.head;
  }
}

TEST(HostNamesLoopback, OnlyTheLoopbackAddressAndPort) {
  const std::string good = "127.0.0.1:8123";
  // The Host must be exactly the loopback address with the server's port; a missing port, another
  // port, "localhost" or no header at all (nullptr) is refused.
  EXPECT_TRUE(host_names_loopback(&good, 8123));
  for (const std::string bad : {"127.0.0.1:8124", "127.0.0.1", "evil.example:8123", "localhost:8123", ""})
    EXPECT_FALSE(host_names_loopback(&bad, 8123)) << bad;
  EXPECT_FALSE(host_names_loopback(nullptr, 8123));
}

TEST(EqualInConstantTime, ComparesWholeTexts) {
  EXPECT_TRUE(equal_in_constant_time("", ""));
  EXPECT_TRUE(equal_in_constant_time("abc", "abc"));
  EXPECT_FALSE(equal_in_constant_time("abc", "abd"));
  EXPECT_FALSE(equal_in_constant_time("abc", "ab"));
  // Explicit lengths keep the embedded NUL in both views, so the comparison reaches the differing
  // third byte.
  EXPECT_FALSE(equal_in_constant_time(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

}  // namespace
}  // namespace velq
