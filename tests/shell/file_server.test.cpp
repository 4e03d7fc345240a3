// The loopback file server over a real socket: what a client reads back, byte for byte.
#include "shell/file_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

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

int connect_to(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval limit{5, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return sock;
}

// Whether the server has closed its end of a connection that it never answered.
bool closed_by_server(int sock) {
  pollfd p{sock, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte;
  return ::recv(sock, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Reads until the server closes the connection, then closes it.
Reply read_reply(int sock) {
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

// Sends one raw request on a fresh connection and reads until the server closes it.
Reply fetch(int port, const std::string& request) {
  const int sock = connect_to(port);
  EXPECT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  return read_reply(sock);
}

class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    restart(LocalFileServer::kRequestTimeLimit);
    content = "0123456789abcdefghij";
    file = dir.path() / "take one é.wav";
    std::ofstream(file) << content;
  }
  void restart(std::chrono::milliseconds request_time_limit) {
    server.reset();
    auto started =
        LocalFileServer::start("tok", [](std::string_view path) { return path.ends_with(".wav"); }, request_time_limit);
    ASSERT_TRUE(started) << started.error();
    server = std::move(started).value();
    port = port_of(server->base_url());
  }
  std::string request(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\n" + extra + "\r\n";
  }
  Reply get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return fetch(port, request(target, extra, method));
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

// Waits up to five seconds for `done`; whether it came true.
template <typename F>
bool soon(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Connections that each send a request head a byte at a time and never finish it, the way a local
// process could try to hold every place of the server.
class Drippers {
 public:
  Drippers(int port, std::size_t count, std::chrono::milliseconds every) {
    for (std::size_t i = 0; i < count; ++i) {
      socks_.push_back(connect_to(port));
      const std::string start = "GET /tok/x.wav HTTP/1.1\r\nX-Slow: ";
      ::send(socks_.back(), start.data(), start.size(), MSG_NOSIGNAL);
    }
    thread_ = std::thread([this, every] {
      while (!stop_) {
        std::this_thread::sleep_for(every);
        for (int sock : socks_) ::send(sock, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    });
  }
  ~Drippers() {
    stop_ = true;
    thread_.join();
    for (int sock : socks_) ::close(sock);
  }
  const std::vector<int>& socks() const { return socks_; }
  std::size_t closed() const {
    std::size_t n = 0;
    for (int sock : socks_) n += closed_by_server(sock);
    return n;
  }

 private:
  std::vector<int> socks_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(FileServerTest, ConnectionsThatNeverFinishARequestCannotKeepOthersOut) {
  // More clients than places, each dripping a header byte now and then, well within the time
  // limit: each newcomer beyond the 64th takes the place of the one that has waited longest.
  Drippers drippers(port, 70, std::chrono::milliseconds(200));
  EXPECT_TRUE(soon([&] { return drippers.closed() >= 6; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(drippers.closed(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(closed_by_server(drippers.socks()[i])) << i;
  // And so does a request of the page's player, which is answered at once.
  for (int i = 0; i < 3; ++i) {
    const Reply r = get(url_path(file));
    EXPECT_EQ(r.status, 200) << "request " << i;
    EXPECT_EQ(r.body, content);
  }
  EXPECT_TRUE(soon([&] { return drippers.closed() >= 7; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(drippers.closed(), 7u);
  EXPECT_TRUE(closed_by_server(drippers.socks()[6]));
}

TEST_F(FileServerTest, ARequestMustArriveWholeWithinItsTimeLimit) {
  restart(std::chrono::milliseconds(1000));
  // A byte every 100 ms does not extend the limit: the server ends them soon after a second.
  Drippers drippers(port, 8, std::chrono::milliseconds(100));
  EXPECT_TRUE(soon([&] { return drippers.closed() == 8; }));

  // A request sent in pieces that ends within the limit is answered.
  const std::string whole = request(url_path(file));
  const int sock = connect_to(port);
  for (std::size_t at = 0; at < whole.size(); at += whole.size() / 4 + 1) {
    ::send(sock, whole.data() + at, std::min(whole.size() - at, whole.size() / 4 + 1), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  const Reply r = read_reply(sock);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, content);

  // On a kept-alive connection the limit starts anew after each answer.
  const int kept = connect_to(port);
  const std::string keep = "GET " + url_path(file) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(::send(kept, keep.data(), keep.size(), MSG_NOSIGNAL), static_cast<ssize_t>(keep.size())) << i;
    std::string got;
    char buf[4096];
    while (got.find(content) == std::string::npos) {
      const ssize_t n = ::recv(kept, buf, sizeof buf, 0);
      ASSERT_GT(n, 0) << i;
      got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << got;
  }
  ::close(kept);
}

TEST_F(FileServerTest, RefusesTwoHostHeaders) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const std::string& second : {std::string("Host: evil.example\r\n"), host}) {
    const Reply r = fetch(port, "GET " + url_path(file) + " HTTP/1.1\r\n" + host + second + "Connection: close\r\n\r\n");
    EXPECT_EQ(r.status, 400) << second;
    EXPECT_EQ(r.body, "");
  }
}

}  // namespace
}  // namespace velq
