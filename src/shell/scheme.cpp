/*
 * Answers requests on the app's custom scheme. Paths under the IPC prefix are read into an
 * IpcRequest and passed to the endpoint with a SchemeReply. Every other path is served from the
 * embedded assets. SchemeReply can be called from any thread. It holds a reference to the WebKit
 * request and posts each answer to the main thread, where finish() builds the response with
 * no-store caching. Both IPC requests and assets go through finish(), and it takes over the GBytes
 * it is given.
 */
#include "shell/scheme.hpp"

#include <string>

#include "shell/gobj.hpp"
#include "shell/main_thread.hpp"

namespace velq {
namespace {

// Takes ownership of body: the memory stream keeps its own reference, and the caller's reference
// is dropped at the end.
void finish(WebKitURISchemeRequest* request, int status, const char* type, GBytes* body) {
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  GRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The page reads the type (binary or JSON answers) only from the header map.
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  g_bytes_unref(body);
}

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                 const char* type = "text/plain; charset=utf-8") {
  finish(request, status, type, g_bytes_new(text.data(), text.size()));
}

// Commands answer from any thread; the request is finished on the main thread.
class SchemeReply : public IpcReply {
 public:
  // The extra reference keeps the request alive until a reply is posted, however long the command
  // runs.
  explicit SchemeReply(WebKitURISchemeRequest* request) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeReply() override {
    // The last owner may let go on any thread, so even the unref goes through the main loop.
    post_main([r = request_] { g_object_unref(r); });
  }

  void send(int status, std::string_view type, std::string body) override {
    // Each send takes its own reference, so the posted closure stays valid even if the SchemeReply
    // is destroyed first.
    WebKitURISchemeRequest* r = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    post_main([r, status, type = std::string(type), body = std::move(body)] {
      finish_text(r, status, body, type.c_str());
      g_object_unref(r);
    });
  }
  void send_bytes(Bytes bytes) override {
    // The vector moves to the heap and GBytes points at its storage, so the bytes are not copied.
    // The free function deletes the vector when the last GBytes reference goes.
    auto* heap = new Bytes(std::move(bytes));
    GBytes* body = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                              [](gpointer p) { delete static_cast<Bytes*>(p); }, heap);
    WebKitURISchemeRequest* r = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    post_main([r, body] {
      finish(r, 200, "application/octet-stream", body);
      g_object_unref(r);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
};

std::string read_body(WebKitURISchemeRequest* request) {
  std::string out;
  GRef<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));  // transfer full
  if (!body) return out;
  char buf[65536];
  for (;;) {
    // A read error ends the body like end of stream, keeping what was read so far.
    gssize n = g_input_stream_read(body.get(), buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

IpcRequest read_ipc_request(WebKitURISchemeRequest* request, WebKitWebView* own_view) {
  IpcRequest r;
  r.from_own_page = shows_own_page(webkit_uri_scheme_request_get_web_view(request), own_view);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "";
  r.key = header(request, "X-Velq-Key");
  // Refused requests stop here, so their body and command are never read. The endpoint refuses
  // them on the same two fields.
  if (!r.from_own_page || r.method != "POST") return r;  // refused; nothing more is read
  // The offset skips the five characters of the leading "/ipc/".
  GChars name(g_uri_unescape_string(webkit_uri_scheme_request_get_path(request) + 5, nullptr));
  r.command = name ? name.get() : "";
  r.content_type = header(request, "Content-Type");
  r.body = read_body(request);
  return r;
}

void serve_asset(WebKitURISchemeRequest* request, std::span<const EmbeddedAsset> assets) {
  const EmbeddedAsset* asset = find_asset(assets, webkit_uri_scheme_request_get_path(request));
  // An unknown path gives 404 and a decompression failure gives 500, each with a plain-text body.
  if (!asset) return finish_text(request, 404, "Not found");
  auto raw = decompress(*asset);
  if (!raw) return finish_text(request, 500, raw.error());
  auto* heap = new Bytes(std::move(raw).value());
  finish(request, 200, std::string(asset->mime).c_str(),
         g_bytes_new_with_free_func(heap->data(), heap->size(), [](gpointer p) { delete static_cast<Bytes*>(p); },
                                    heap));
}

}  // namespace

bool shows_own_page(WebKitWebView* view, WebKitWebView* own_view) {
  // Both the same view object and a current URI under the app origin are required. A frame or a
  // second view fails the first test.
  if (!view || view != own_view) return false;
  const char* uri = webkit_web_view_get_uri(view);
  return uri && g_str_has_prefix(uri, (std::string(kAppOrigin) + "/").c_str());
}

bool is_ipc_address(const char* uri) {
  return uri && g_str_has_prefix(uri, (std::string(kAppOrigin) + kIpcPath).c_str());
}

void answer_scheme_request(WebKitURISchemeRequest* request, WebKitWebView* own_view, const IpcEndpoint& ipc,
                           std::span<const EmbeddedAsset> assets) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A missing path falls through to the asset lookup.
  if (path && g_str_has_prefix(path, kIpcPath))
    ipc.answer(read_ipc_request(request, own_view), std::make_shared<SchemeReply>(request));
  else
    serve_asset(request, assets);
}

}  // namespace velq
