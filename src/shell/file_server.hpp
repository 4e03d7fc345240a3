#pragma once
// Serves local files to the page's media elements. The web view's media player reads only
// http(s) and file addresses, and a page of a custom scheme may not use file addresses, so files
// are offered on a loopback address behind a random per-process token, with byte ranges for
// seeking.
//
// Anything that can reach 127.0.0.1 can reach it, so it trusts nothing it is sent: the Host
// header must name the loopback address and port; the token is compared in constant time; only
// regular files whose path passes the filter it is given are served, and the one-time byte
// offers below. It runs on its own threads, never on the main loop: a file that blocks when
// opened (a FIFO, a hung network mount) or a client that stops reading holds only its own
// connection. Every connection is closed when its client closes it or does not send a whole
// request in time, and the number of connections served at once is bounded, so no client can use
// up the app's descriptors. When all are taken, the one that has waited longest for a request
// makes room for the newcomer, so clients that hold connections open without asking anything
// cannot keep the page's media player out.
#include <chrono>
#include <memory>
#include <string>

#include "ipc/call.hpp"
#include "shell/file_request.hpp"
#include "text/result.hpp"

namespace velq {

class LocalFileServer {
 public:
  // How long a client has to send a whole request, counted from the connection's opening or from
  // the end of the previous answer on it: a deadline, not an idle timer, so dripping a byte now
  // and then does not extend it.
  static constexpr std::chrono::milliseconds kRequestTimeLimit{30'000};

  // Listens on a free loopback port.
  static Result<std::unique_ptr<LocalFileServer>> start(const std::string& token, MayServe may_serve,
                                                        std::chrono::milliseconds request_time_limit = kRequestTimeLimit);
  // Stops listening and ends every open connection.
  ~LocalFileServer();
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  // "http://127.0.0.1:PORT/TOKEN": a path's URL is this followed by the path, each component
  // percent-encoded.
  const std::string& base_url() const { return base_url_; }

  // Holds a command's binary answer for one read by the page and gives its address. The web view
  // takes a custom scheme's response in small pieces; from here it streams several times faster.
  // An answer not fetched within two minutes is dropped. Any thread.
  std::string offer_bytes(Bytes bytes);

  struct Shared;

 private:
  LocalFileServer() = default;
  std::shared_ptr<Shared> shared_;
  std::string base_url_;
  std::string bytes_prefix_;
};

}  // namespace velq
