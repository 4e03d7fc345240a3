#pragma once
// Serves local files to the page's media elements. The web view's media player reads only
// http(s) and file addresses, and a page of a custom scheme may not use file addresses, so files
// are offered on a loopback address behind a random per-process token, with byte ranges for
// seeking. Nothing but 127.0.0.1 can reach it, and nothing without the token gets an answer.
#include <map>
#include <memory>
#include <string>

#include "bridge/call.hpp"
#include "text/result.hpp"

namespace velq {

class LocalFileServer {
 public:
  // Listens on a free loopback port, on the main context.
  static Result<std::unique_ptr<LocalFileServer>> start(const std::string& token);
  ~LocalFileServer();

  // "http://127.0.0.1:PORT/TOKEN": a path's URL is this followed by the path, each component
  // percent-encoded.
  const std::string& base_url() const { return base_url_; }

  // Holds a command's binary answer for one read by the page and gives its address. The web view
  // takes a custom scheme's response in small pieces; from here it streams several times faster.
  // An answer not fetched within two minutes is dropped. Main thread.
  std::string offer_bytes(Bytes bytes);

 private:
  LocalFileServer() = default;
  void* server_ = nullptr;  // SoupServer
  std::string token_;
  std::string base_url_;
  std::string bytes_prefix_;
  std::map<std::string, Bytes> offered_;
  unsigned long long next_offer_ = 0;
  friend struct FileServerAccess;
};

}  // namespace velq
