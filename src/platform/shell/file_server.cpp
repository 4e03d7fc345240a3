/*
 * Answers requests on the loopback server in two path families, both behind the token.
 * "/TOKEN/<escaped absolute path>" maps a local file and answers GET or HEAD, whole or as one byte
 * range. "/TOKEN-bytes/<id>" hands out an answer stored by offer_bytes once, then forgets it.
 * start builds the server with a ServerState holding both prefixes and the owning LocalFileServer,
 * listens on a port the system picks, and reads that port back to form the URLs. A two-minute
 * timer per offer drops answers never fetched.
 */
#include "platform/shell/file_server.hpp"

#include <libsoup/soup.h>

#include <cstdio>

#include "platform/shell/gobj.hpp"

namespace velq {
namespace {

}  // namespace

// Lets the handler in the anonymous namespace reach the private map of offers through the friend
// declaration.
struct FileServerAccess {
  static std::map<std::string, Bytes>& offered(LocalFileServer* s) { return s->offered_; }
};

namespace {

// Made once in start and deleted by libsoup with the handler; owner points at the LocalFileServer
// whose destructor ends the server.
struct ServerState {
  std::string prefix;        // "/TOKEN/"
  std::string bytes_prefix;  // "/TOKEN-bytes/"
  LocalFileServer* owner;
};

void serve_offer(SoupServerMessage* msg, std::map<std::string, Bytes>& offered, const std::string& id) {
  auto it = offered.find(id);
  if (it == offered.end()) {
    soup_server_message_set_status(msg, 404, nullptr);
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "", 0);
    return;
  }
  // The bytes move to the heap and leave the map, so a second request for the same id gets 404;
  // the GBytes wraps them without copying and deletes them when libsoup drops the body.
  auto* heap = new Bytes(std::move(it->second));
  offered.erase(it);
  GBytes* body = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                            [](gpointer p) { delete static_cast<Bytes*>(p); }, heap);
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_append(h, "Cache-Control", "no-store");
  soup_message_headers_append(h, "Access-Control-Allow-Origin", "velq://localhost");
  soup_message_headers_set_content_type(h, "application/octet-stream", nullptr);
  soup_server_message_set_status(msg, 200, nullptr);
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), body);
  g_bytes_unref(body);
}

void reply_status(SoupServerMessage* msg, guint status) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "", 0);
}

void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  const auto* state = static_cast<const ServerState*>(data);
  const char* method = soup_server_message_get_method(msg);
  // Any method but GET or HEAD gets 405 with an empty body.
  if (g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) return reply_status(msg, 405);
  const char* raw = g_uri_get_path(soup_server_message_get_uri(msg));
  if (raw && g_str_has_prefix(raw, state->bytes_prefix.c_str()))
    return serve_offer(msg, FileServerAccess::offered(state->owner), raw + state->bytes_prefix.size());
  if (!raw || !g_str_has_prefix(raw, state->prefix.c_str())) return reply_status(msg, 404);
  // Keep the leading "/" of the absolute path that follows the token.
  GChars path(g_uri_unescape_string(raw + state->prefix.size() - 1, nullptr));
  // Only an absolute path is served; an undecodable or relative one gets 404, as does a file that
  // cannot be mapped.
  if (!path || !g_path_is_absolute(path.get())) return reply_status(msg, 404);

  GError* err = nullptr;
  GMappedFile* mapped = g_mapped_file_new(path.get(), FALSE, &err);
  if (!mapped) {
    g_clear_error(&err);
    return reply_status(msg, 404);
  }
  GBytes* whole = g_mapped_file_get_bytes(mapped);  // keeps the mapping alive
  g_mapped_file_unref(mapped);
  const gsize size = g_bytes_get_size(whole);

  // end is inclusive: a 1000-byte file gives 0..999; an empty file gives 0..0 and never takes part
  // in range handling.
  gsize start = 0, end = size ? size - 1 : 0;
  bool partial = false;
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  const char* range = soup_message_headers_get_one(request, "Range");
  if (range && g_str_has_prefix(range, "bytes=") && size > 0) {
    long long a = -1, b = -1;
    const int got = std::sscanf(range + 6, "%lld-%lld", &a, &b);
    // E.g. size 1000: "bytes=100-199" serves 100..199 as 206, "bytes=100-" serves 100..999, and an
    // end past the file or below the start is replaced by the last byte.
    if (got >= 1 && a >= 0 && static_cast<gsize>(a) < size) {
      start = static_cast<gsize>(a);
      if (got == 2 && b >= a && static_cast<gsize>(b) < size) end = static_cast<gsize>(b);
      partial = true;
    } else if (got >= 1) {
      g_bytes_unref(whole);
      SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
      const std::string cr = "bytes */" + std::to_string(size);
      soup_message_headers_append(h, "Content-Range", cr.c_str());
      return reply_status(msg, 416);
    }
  }
  // The part shares the mapped memory; dropping whole here leaves the mapping held by the part
  // until libsoup is done with it.
  GBytes* part = size ? g_bytes_new_from_bytes(whole, start, end - start + 1) : g_bytes_new(nullptr, 0);
  g_bytes_unref(whole);

  // The type is guessed from the file name alone; no guess gives application/octet-stream.
  GChars type(g_content_type_guess(path.get(), nullptr, 0, nullptr));
  GChars mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_append(h, "Accept-Ranges", "bytes");
  soup_message_headers_append(h, "Cache-Control", "no-store");
  // Our own page (and only it) may also read these with fetch.
  soup_message_headers_append(h, "Access-Control-Allow-Origin", "velq://localhost");
  soup_message_headers_set_content_type(h, mime ? mime.get() : "application/octet-stream", nullptr);
  if (partial) {
    const std::string cr =
        "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size);
    soup_message_headers_append(h, "Content-Range", cr.c_str());
  }
  soup_server_message_set_status(msg, partial ? 206 : 200, nullptr);
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), part);
  g_bytes_unref(part);
}

}  // namespace

// Each offer and file path is reachable only under this token, on 127.0.0.1.
Result<std::unique_ptr<LocalFileServer>> LocalFileServer::start(const std::string& token) {
  std::unique_ptr<LocalFileServer> s(new LocalFileServer());
  s->token_ = token;
  SoupServer* server = soup_server_new("server-header", "", nullptr);
  auto* state = new ServerState{"/" + token + "/", "/" + token + "-bytes/", s.get()};
  // A null path makes this handler see every request; libsoup deletes the state when the handler
  // goes.
  soup_server_add_handler(server, nullptr, handle, state, [](gpointer p) { delete static_cast<ServerState*>(p); });
  GError* err = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port; the real one is read back from the server's URIs
  // below.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  const gboolean ok = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &err);
  g_object_unref(address);
  if (!ok) {
    g_object_unref(server);
    return fail("cannot serve local files: " + take_message(err));
  }
  GSList* uris = soup_server_get_uris(server);
  // With no URI the port is -1 and the URLs carry it as it is.
  int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  s->server_ = server;
  s->base_url_ = "http://127.0.0.1:" + std::to_string(port) + "/" + token;
  s->bytes_prefix_ = "http://127.0.0.1:" + std::to_string(port) + "/" + token + "-bytes/";
  return s;
}

std::string LocalFileServer::offer_bytes(Bytes bytes) {
  // Ids count up from "1" and are never reused within one server.
  const std::string id = std::to_string(++next_offer_);
  offered_[id] = std::move(bytes);
  struct Expiry {
    LocalFileServer* server;
    std::string id;
  };
  // After 120 seconds the offer is erased; if the page already fetched it, erase finds nothing and
  // does nothing.
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 120,
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Expiry*>(data);
        e->server->offered_.erase(e->id);
        return G_SOURCE_REMOVE;
      },
      new Expiry{this, id}, [](gpointer data) { delete static_cast<Expiry*>(data); });
  return bytes_prefix_ + id;
}

LocalFileServer::~LocalFileServer() {
  if (server_) {
    // Disconnecting closes the listening sockets before the last reference is dropped.
    soup_server_disconnect(static_cast<SoupServer*>(server_));
    g_object_unref(server_);
  }
}

}  // namespace velq
