/*
 * Runs blocking HTTPS GETs for one worker thread. The constructor creates a private GLib main
 * context, makes it the thread's default, and only then creates the libsoup session, so the
 * session's I/O runs on that context. get() sends one request with redirects disabled. It hands
 * the status, reason, Location and Content-Length to the caller's head callback, then streams the
 * body into the sink only if that callback says so.
 */
#include "shell/https_client.hpp"

#include <libsoup/soup.h>

#include <vector>

#include "shell/gobj.hpp"

namespace velq {
namespace {
// Used as both the request timeout and the idle-connection timeout of the session.
constexpr guint kTimeoutSeconds = 30;
}  // namespace

// The session runs on a private main context pushed for the calling thread, so the blocking calls
// never touch the window's main loop.
HttpsClient::HttpsClient(std::string server) : server_(std::move(server)), context_(g_main_context_new()) {
  // Must come before the session is created, so the session attaches to this context and not to
  // the window's.
  g_main_context_push_thread_default(context_);
  session_ = soup_session_new_with_options("timeout", kTimeoutSeconds, "idle-timeout", kTimeoutSeconds, "user-agent",
                                           "velquarion-audio", nullptr);
  // Lengths and chunk sizes must describe the bytes that get verified, so no transfer coding.
  soup_session_remove_feature_by_type(session_, SOUP_TYPE_CONTENT_DECODER);
}

// Tears down in reverse order of construction: the session goes before its context stops being the
// thread default.
HttpsClient::~HttpsClient() {
  g_object_unref(session_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

Status HttpsClient::get(const std::string& url, const std::function<Result<bool>(const HttpHead&)>& on_head,
                        const std::function<Status(std::string_view)>& sink) {
  GRef<SoupMessage> msg(soup_message_new("GET", url.c_str()));
  if (!msg) return fail("Not a valid address: " + url);
  // A 3xx answer therefore reaches on_head with its Location filled in, and the caller decides
  // whether to follow it.
  soup_message_add_flags(msg.get(), SOUP_MESSAGE_NO_REDIRECT);
  GError* err = nullptr;
  GRef<GInputStream> body(soup_session_send(session_, msg.get(), nullptr, &err));
  if (!body) return fail("Could not reach " + server_ + ": " + take_message(err));

  HttpHead head;
  head.status = soup_message_get_status(msg.get());
  const char* reason = soup_message_get_reason_phrase(msg.get());
  head.reason = reason ? reason : "";
  SoupMessageHeaders* headers = soup_message_get_response_headers(msg.get());
  const char* location = soup_message_headers_get_one(headers, "Location");
  head.location = location ? location : "";
  // A chunked or close-delimited answer leaves length empty.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    head.length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));

  Status result = ok_status();
  // An error from on_head becomes the result. A false value skips the body. In both cases the
  // stream is still closed below.
  auto wanted = on_head(head);
  if (!wanted) {
    result = std::move(wanted).take_error();
  } else if (*wanted) {
    std::vector<char> buf(64 * 1024);
    for (;;) {
      const gssize n = g_input_stream_read(body.get(), buf.data(), buf.size(), nullptr, &err);
      if (n < 0) return fail("The download broke off: " + take_message(err));
      if (n == 0) break;
      // The first sink failure stops reading and becomes the GET's result.
      if (auto s = sink(std::string_view(buf.data(), static_cast<size_t>(n))); !s) {
        result = s;
        break;
      }
    }
  }
  g_input_stream_close(body.get(), nullptr, nullptr);
  return result;
}

}  // namespace velq
