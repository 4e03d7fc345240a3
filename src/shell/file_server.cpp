#include "shell/file_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "shell/file_request.hpp"
#include "text/os_error.hpp"
#include "process/sys_call.hpp"

namespace velq {
namespace {

using Clock = std::chrono::steady_clock;

// Only our own page may also read these with fetch.
constexpr const char* kPageOrigin = "velq://localhost";
// Connections served at once. The media player opens a few; beyond this, a newcomer takes the
// place of the connection that has waited longest for a request, or is closed when every one is
// busy answering, so a flood of connections cannot take the app's descriptors.
constexpr std::size_t kMaxConnections = 64;
// A client that takes nothing of an answer for this long is dropped.
constexpr int kStalledSeconds = 600;
constexpr std::size_t kMaxHead = 16 * 1024;
constexpr auto kOfferLifetime = std::chrono::minutes(2);

struct Offer {
  std::shared_ptr<const Bytes> bytes;
  Clock::time_point expires;
};

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = VELQ_SYS(send, fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies [offset, offset + count) of a file to the socket. False when either side failed or the
// file shrank: the answer is then cut short and the connection must end.
bool send_file_part(int sock, int file, std::uint64_t offset, std::uint64_t count) {
  off_t at = static_cast<off_t>(offset);
  while (count > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 20));
    const ssize_t n = VELQ_SYS(sendfile, sock, file, &at, chunk);
    if (n <= 0) return false;
    count -= static_cast<std::uint64_t>(n);
  }
  return true;
}

std::string mime_type(const std::string& path) {
  std::string out = "application/octet-stream";
  gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
  if (gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr) {
    out = mime;
    g_free(mime);
  }
  g_free(type);
  return out;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

struct LocalFileServer::Shared {
  std::string token;
  MayServe may_serve;
  std::chrono::milliseconds request_time_limit{0};
  int port = 0;
  int listener = -1;
  int wake[2] = {-1, -1};
  std::thread acceptor;

  // An open client socket; each is closed by its own thread.
  struct Connection {
    bool waiting = true;  // for a request, whole or in part; false while answering one
    Clock::time_point waiting_since;
    bool evicted = false;  // shut down to make room; its thread is ending
  };

  std::mutex mu;
  std::condition_variable all_closed;
  std::map<int, Connection> connections;
  bool stopping = false;
  std::map<std::string, Offer> offers;
  unsigned long long next_offer = 0;

  void drop_expired_offers(Clock::time_point now) {
    for (auto it = offers.begin(); it != offers.end();)
      it = it->second.expires <= now ? offers.erase(it) : std::next(it);
  }

  void accept_loop(const std::shared_ptr<Shared>& self);
  // Under `mu`: whether a newly accepted connection may be served, shutting down the one that has
  // waited longest for a request when every place is taken.
  bool make_room();
  void serve(int sock, Clock::time_point accepted);
  // Marks a connection as waiting for a request from `now`, or as answering one. False when it was
  // evicted meanwhile and must end.
  bool set_waiting(int sock, bool waiting, Clock::time_point now);
  // Answers one request; false when the connection must end.
  bool answer(int sock, const HttpRequest& req);
  bool reply_empty(int sock, int status, bool keep, const std::string& extra = {});
};

namespace {

// Reads one request head into `head`; bytes that follow it stay in `buffer` for the next one.
// 0: got one; -1: the client closed or failed, or the deadline passed; 1: the head is too large.
int read_head(int sock, std::string& buffer, std::string& head, Clock::time_point deadline) {
  for (;;) {
    auto end = buffer.find("\r\n\r\n");
    std::size_t skip = 4;
    if (end == std::string::npos) {
      end = buffer.find("\n\n");
      skip = 2;
    }
    if (end != std::string::npos) {
      head = buffer.substr(0, end);
      buffer.erase(0, end + skip);
      return 0;
    }
    if (buffer.size() > kMaxHead) return 1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    pollfd p{sock, POLLIN, 0};
    const int ready = VELQ_SYS(poll, &p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready < 0) return -1;
    if (ready == 0) continue;  // the deadline is checked above
    char chunk[4096];
    const ssize_t n = VELQ_SYS(recv, sock, chunk, sizeof chunk, 0);
    if (n <= 0) return -1;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string head_text(int status, bool keep, const std::string& headers, std::uint64_t length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  out += headers;
  out += "Content-Length: " + std::to_string(length) + "\r\n";
  out += keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  return out;
}

}  // namespace

bool LocalFileServer::Shared::reply_empty(int sock, int status, bool keep, const std::string& extra) {
  const std::string text = head_text(
      status, keep, std::string("Cache-Control: no-store\r\nAccess-Control-Allow-Origin: ") + kPageOrigin + "\r\n" + extra, 0);
  return send_all(sock, text.data(), text.size()) && keep;
}

bool LocalFileServer::Shared::set_waiting(int sock, bool waiting, Clock::time_point now) {
  std::lock_guard lock(mu);
  Connection& c = connections.at(sock);
  c.waiting = waiting;
  c.waiting_since = now;
  return !c.evicted;
}

bool LocalFileServer::Shared::make_room() {
  std::size_t live = 0;
  auto stalest = connections.end();
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    if (it->second.evicted) continue;
    ++live;
    if (it->second.waiting && (stalest == connections.end() || it->second.waiting_since < stalest->second.waiting_since))
      stalest = it;
  }
  // Evicted connections end at once, but a flood could outrun their threads: bound them too.
  if (live < kMaxConnections && connections.size() < 2 * kMaxConnections) return true;
  if (stalest == connections.end() || connections.size() >= 2 * kMaxConnections) return false;
  stalest->second.evicted = true;
  ::shutdown(stalest->first, SHUT_RDWR);  // wakes its thread, which closes it
  return true;
}

void LocalFileServer::Shared::serve(int sock, Clock::time_point accepted) {
  std::string buffer, head;
  Clock::time_point deadline = accepted + request_time_limit;
  for (;;) {
    const int got = read_head(sock, buffer, head, deadline);
    if (got == 1) {
      reply_empty(sock, 431, false);
      break;
    }
    if (got < 0) break;
    const auto req = parse_request_head(head);
    if (!req) {
      reply_empty(sock, 400, false);
      break;
    }
    if (!set_waiting(sock, false, Clock::now())) break;
    if (!answer(sock, *req)) break;
    const auto now = Clock::now();
    if (!set_waiting(sock, true, now)) break;
    deadline = now + request_time_limit;
  }
  std::lock_guard lock(mu);
  connections.erase(sock);
  ::close(sock);
  if (connections.empty()) all_closed.notify_all();
}

bool LocalFileServer::Shared::answer(int sock, const HttpRequest& req) {
  const bool keep = req.keeps_alive() && !req.has_body();
  if (!host_names_loopback(req.header("host"), port)) return reply_empty(sock, 421, keep);
  const bool head_only = req.method == "HEAD";
  if (req.method != "GET" && !head_only) return reply_empty(sock, 405, keep, "Allow: GET, HEAD\r\n");
  const FileTarget target = route_target(req.target, token, may_serve);
  if (target.kind == FileTarget::kRefused) return reply_empty(sock, 404, keep);

  const std::string common =
      std::string("Cache-Control: no-store\r\nAccess-Control-Allow-Origin: ") + kPageOrigin + "\r\n";
  if (target.kind == FileTarget::kOffer) {
    std::shared_ptr<const Bytes> bytes;
    {
      std::lock_guard lock(mu);
      drop_expired_offers(Clock::now());
      auto it = offers.find(target.value);
      if (it != offers.end()) {
        bytes = it->second.bytes;
        if (!head_only) offers.erase(it);  // one read only
      }
    }
    if (!bytes) return reply_empty(sock, 404, keep);
    const std::string text = head_text(200, keep, common + "Content-Type: application/octet-stream\r\n", bytes->size());
    if (!send_all(sock, text.data(), text.size())) return false;
    if (!head_only && !send_all(sock, reinterpret_cast<const char*>(bytes->data()), bytes->size())) return false;
    return keep;
  }

  // Opening without blocking: a FIFO or a device answers at once instead of holding the thread,
  // and is then refused for not being a regular file.
  Fd file(::open(target.value.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return reply_empty(sock, 404, keep);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // No validators are sent, so a conditional range can never match: answer it whole.
  const RangeAnswer range = answer_range(req.header("if-range") ? nullptr : req.header("range"), size);
  if (range.kind == RangeAnswer::kUnsatisfiable)
    return reply_empty(sock, 416, keep, "Content-Range: bytes */" + std::to_string(size) + "\r\n");

  std::string headers = common + "Accept-Ranges: bytes\r\nContent-Type: " + mime_type(target.value) + "\r\n";
  std::uint64_t first = 0, count = size;
  int status = 200;
  if (range.kind == RangeAnswer::kPartial) {
    status = 206;
    first = range.first;
    count = range.last - range.first + 1;
    headers += "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
               std::to_string(size) + "\r\n";
  }
  const std::string text = head_text(status, keep, headers, count);
  if (!send_all(sock, text.data(), text.size())) return false;
  if (!head_only && !send_file_part(sock, file.get(), first, count)) return false;
  return keep;
}

void LocalFileServer::Shared::accept_loop(const std::shared_ptr<Shared>& self) {
  for (;;) {
    pollfd p[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (VELQ_SYS(poll, p, 2, -1) < 0) return;
    if (p[1].revents) return;
    const int sock = VELQ_SYS(accept4, listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) {
      // Out of descriptors or a connection reset before it was taken: wait a moment, go on.
      if (errno != ECONNABORTED && errno != EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const auto accepted = Clock::now();
    std::unique_lock lock(mu);
    if (stopping || !make_room()) {
      lock.unlock();
      ::close(sock);
      continue;
    }
    const timeval stalled{kStalledSeconds, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &stalled, sizeof stalled);
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connections[sock] = Connection{true, accepted, false};
    lock.unlock();
    try {
      std::thread([self, sock, accepted] { self->serve(sock, accepted); }).detach();
    } catch (const std::system_error&) {
      lock.lock();
      connections.erase(sock);
      ::close(sock);
    }
  }
}

Result<std::unique_ptr<LocalFileServer>> LocalFileServer::start(const std::string& token, MayServe may_serve,
                                                                std::chrono::milliseconds request_time_limit) {
  auto shared = std::make_shared<Shared>();
  shared->token = token;
  shared->may_serve = std::move(may_serve);
  shared->request_time_limit = request_time_limit;
  shared->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (shared->listener < 0) return fail("cannot serve local files: " + os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(shared->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(shared->listener, 128) != 0 ||
      ::getsockname(shared->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(shared->wake, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(shared->listener);
    if (shared->wake[0] >= 0) ::close(shared->wake[0]);
    return fail("cannot serve local files: " + os_error_text(err));
  }
  shared->port = ntohs(address.sin_port);
  shared->acceptor = std::thread([s = shared.get(), shared] { s->accept_loop(shared); });

  std::unique_ptr<LocalFileServer> server(new LocalFileServer());
  server->shared_ = shared;
  server->base_url_ = "http://127.0.0.1:" + std::to_string(shared->port) + "/" + token;
  server->bytes_prefix_ = server->base_url_ + "-bytes/";
  return server;
}

std::string LocalFileServer::offer_bytes(Bytes bytes) {
  std::lock_guard lock(shared_->mu);
  const auto now = Clock::now();
  shared_->drop_expired_offers(now);
  const std::string id = std::to_string(++shared_->next_offer);
  shared_->offers[id] = Offer{std::make_shared<const Bytes>(std::move(bytes)), now + kOfferLifetime};
  return bytes_prefix_ + id;
}

LocalFileServer::~LocalFileServer() {
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.mu);
    s.stopping = true;
    s.offers.clear();
    for (const auto& [sock, connection] : s.connections) ::shutdown(sock, SHUT_RDWR);
  }
  const char byte = 0;
  VELQ_SYS(write, s.wake[1], &byte, 1);
  if (s.acceptor.joinable()) s.acceptor.join();
  ::close(s.listener);
  ::close(s.wake[0]);
  ::close(s.wake[1]);
  // A thread stuck opening a file on a hung mount cannot be woken; it owns its share of the
  // state and ends on its own.
  std::unique_lock lock(s.mu);
  s.all_closed.wait_for(lock, std::chrono::seconds(2), [&] { return s.connections.empty(); });
}

}  // namespace velq
