// The loopback file server over a real socket: what a client reads back, byte for byte.
#include "shell/file_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace velq {
namespace {

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  std::string raw;  // everything the server sent
};

int port_of(const std::string& base) {
  const auto colon = base.find(':', 7);
  return std::stoi(base.substr(colon + 1));
}

// Sends one raw request on a fresh connection and reads until the server closes it.
Reply fetch(int port, const std::string& request) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval limit{5, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string all;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(sock, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<size_t>(n));
  ::close(sock);
  Reply r;
  r.raw = all;
  const auto end = all.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  r.head = all.substr(0, end);
  r.body = all.substr(end + 4);
  r.status = std::stoi(r.head.substr(9, 3));
  return r;
}

class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = LocalFileServer::start("tok", [](std::string_view path) { return path.ends_with(".wav"); });
    ASSERT_TRUE(started) << started.error();
    server = std::move(started).value();
    port = port_of(server->base_url());
    content = "0123456789abcdefghij";
    file = dir.path() / "take one é.wav";
    std::ofstream(file) << content;
  }
  Reply get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return fetch(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nConnection: close\r\n" + extra + "\r\n");
  }
  std::string url_path(const std::filesystem::path& p) {
    std::string out = "/tok";
    for (unsigned char c : p.string()) {
      if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') out += static_cast<char>(c);
      else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  }

  test::TempDir dir;
  std::unique_ptr<LocalFileServer> server;
  int port = 0;
  std::string content;
  std::filesystem::path file;
};

TEST_F(FileServerTest, AnswersFilesWholeAndInRanges) {
  const std::string target = url_path(file);
  struct Case {
    const char* range;
    int status;
    std::string body;
    const char* content_range;
  } cases[] = {
      {"", 200, content, nullptr},
      {"Range: bytes=2-4\r\n", 206, "234", "Content-Range: bytes 2-4/20"},
      {"Range: bytes=-3\r\n", 206, "hij", "Content-Range: bytes 17-19/20"},
      {"Range: bytes=15-\r\n", 206, "fghij", "Content-Range: bytes 15-19/20"},
      {"Range: bytes=4-2\r\n", 200, content, nullptr},
      {"Range: bytes=0-1,4-5\r\n", 200, content, nullptr},
      {"Range: bytes=20-\r\n", 416, "", "Content-Range: bytes */20"},
      {"Range: bytes=2-4\r\nIf-Range: \"x\"\r\n", 200, content, nullptr},
  };
  for (const auto& c : cases) {
    const Reply r = get(target, c.range);
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.body, c.body) << c.range;
    if (c.content_range) {
      EXPECT_NE(r.head.find(c.content_range), std::string::npos) << r.head;
    }
    if (c.status != 416) {
      EXPECT_NE(r.head.find("Accept-Ranges: bytes"), std::string::npos) << r.head;
    }
  }
  const Reply head = get(target, "", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.head.find("Content-Length: 20"), std::string::npos);
  EXPECT_EQ(head.body, "");
}

TEST_F(FileServerTest, RefusesWhatThePageMayNotPlay) {
  std::filesystem::create_directory(dir.path() / "folder.wav");
  const auto fifo = dir.path() / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir.path() / "notes.txt") << "secret";

  EXPECT_EQ(get(url_path(dir.path() / "notes.txt")).status, 404);
  EXPECT_EQ(get("/tok/etc/passwd").status, 404);
  EXPECT_EQ(get(url_path(dir.path() / "folder.wav")).status, 404);
  EXPECT_EQ(get(url_path(dir.path() / "pipe.wav")).status, 404);  // at once, not when a writer comes
  EXPECT_EQ(get(url_path(dir.path() / "missing.wav")).status, 404);
  EXPECT_EQ(get("/tol" + url_path(file).substr(4)).status, 404);
  EXPECT_EQ(get(url_path(file), "", "POST").status, 405);
  // Host names that are not ours: a rebound DNS name, the wrong port, none at all.
  for (const std::string& h : {"Host: evil.example:" + std::to_string(port) + "\r\n", std::string("Host: 127.0.0.1:1\r\n")})
    EXPECT_EQ(fetch(port, "GET " + url_path(file) + " HTTP/1.1\r\n" + h + "Connection: close\r\n\r\n").status, 421);
  EXPECT_EQ(fetch(port, "GET " + url_path(file) + " HTTP/1.1\r\nConnection: close\r\n\r\n").status, 421);
  EXPECT_EQ(fetch(port, "NONSENSE\r\n\r\n").status, 400);
}

TEST_F(FileServerTest, ByteOffersAreReadOnce) {
  const std::string url = server->offer_bytes(Bytes{'a', 'b', 0, 'c'});
  const std::string target = url.substr(url.find('/', 7));
  EXPECT_EQ(get(target, "", "HEAD").status, 200);  // a HEAD does not use it up
  const Reply first = get(target);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, std::string("ab\0c", 4));
  EXPECT_EQ(get(target).status, 404);
}

TEST_F(FileServerTest, KeepsAConnectionAliveForSeveralRequests) {
  const std::string one = "GET " + url_path(file) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nRange: bytes=0-0\r\n\r\n";
  const std::string last = "GET " + url_path(file) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nRange: bytes=1-1\r\nConnection: close\r\n\r\n";
  const Reply r = fetch(port, one + one + last);  // pipelined on one connection
  EXPECT_EQ(r.raw.substr(r.raw.size() - 1), "1");
  size_t answers = 0;
  for (size_t at = 0; (at = r.raw.find("HTTP/1.1 206", at)) != std::string::npos; ++at) ++answers;
  EXPECT_EQ(answers, 3u);
}

}  // namespace
}  // namespace velq
