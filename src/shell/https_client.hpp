#pragma once
// HTTPS GETs through libsoup, blocking the calling worker thread. Redirects are left to the
// caller, so that it can check each hop's address.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/result.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _SoupSession SoupSession;

namespace velq {

struct HttpHead {
  unsigned status = 0;
  std::string reason;
  std::string location;               // "" when the answer names none
  std::optional<std::uint64_t> length;  // known only from a Content-Length
};

class HttpsClient {
 public:
  // `server` names the server in failure texts ("the update server"). Use on one thread only.
  explicit HttpsClient(std::string server);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // One GET. `on_head` sees the answer's head and says whether to read its body (into `sink`,
  // chunk by chunk); its failure, or the sink's, ends the GET with that failure.
  Status get(const std::string& url, const std::function<Result<bool>(const HttpHead&)>& on_head,
             const std::function<Status(std::string_view)>& sink);

 private:
  std::string server_;
  GMainContext* context_;
  SoupSession* session_;
};

}  // namespace velq
