/*
 * Downloads over HTTPS with libsoup. get pushes a fresh main context as the thread default for one
 * fetch. fetch makes a session and follows redirects itself, so each address must pass
 * require_https. It then reports the length to on_start and streams a successful body to the sink
 * in 64 KiB chunks.
 */
#include "shell/updater_fetch.hpp"

#include <libsoup/soup.h>

#include <vector>

#include "shell/gobj.hpp"

namespace velq {
namespace {

constexpr guint kTimeoutSeconds = 30;
constexpr int kMaxRedirects = 10;

// Runs its session on a private main context pushed for the calling thread, so the blocking
// calls never touch the window's main loop.
class SoupFetcher : public update::Fetcher {
 public:
  Status get(const std::string& url, const update::OnStart& on_start, const update::Sink& sink) override {
    GMainContext* context = g_main_context_new();
    // The session and its blocking sends use the context that is thread default when they are
    // made, so the push must come before fetch and the pop only after fetch has returned and
    // dropped the session.
    g_main_context_push_thread_default(context);
    Status result = fetch(url, on_start, sink);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return result;
  }

 private:
  Status fetch(const std::string& first_url, const update::OnStart& on_start, const update::Sink& sink) {
    GRef<SoupSession> session(soup_session_new_with_options("timeout", kTimeoutSeconds, "idle-timeout",
                                                            kTimeoutSeconds, "user-agent", "velquarion-audio",
                                                            nullptr));
    // Lengths and chunk sizes must describe the bytes that get verified, so no transfer coding.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);

    std::string url = first_url;
    // hop counts the redirects taken so far: a redirect at hop 0 through 9 is followed and one at
    // hop 10 fails, so at most kMaxRedirects (ten) are followed.
    for (int hop = 0;; ++hop) {
      if (auto s = update::require_https(url); !s) return s;
      GRef<SoupMessage> msg(soup_message_new("GET", url.c_str()));
      // soup_message_new gives null for an address it cannot parse.
      if (!msg) return fail("Not a valid address: " + url);
      // Redirects are followed here, so each hop's address is checked.
      soup_message_add_flags(msg.get(), SOUP_MESSAGE_NO_REDIRECT);
      GError* err = nullptr;
      GRef<GInputStream> body(soup_session_send(session.get(), msg.get(), nullptr, &err));
      if (!body) return fail("Could not reach the update server: " + take_message(err));
      const guint status = soup_message_get_status(msg.get());
      SoupMessageHeaders* headers = soup_message_get_response_headers(msg.get());

      if (SOUP_STATUS_IS_REDIRECTION(status)) {
        const char* location = soup_message_headers_get_one(headers, "Location");
        // A redirect's body is never read; it is closed before the next hop or before returning a
        // failure.
        g_input_stream_close(body.get(), nullptr, nullptr);
        if (!location) return fail("The update server redirected without an address");
        if (hop >= kMaxRedirects) return fail("The update server redirected too many times");
        // The Location value is resolved against the current url; if that fails, its error ends
        // the fetch.
        auto next = update::resolve_redirect(url, location);
        if (!next) return std::move(next).take_error();
        url = *next;
        continue;
      }
      if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
        const char* reason = soup_message_get_reason_phrase(msg.get());
        g_input_stream_close(body.get(), nullptr, nullptr);
        return fail("The update server answered " + std::to_string(status) +
                    (reason && *reason ? std::string(" ") + reason : std::string()) + " for " + url);
      }

      // The length stays empty for chunked or end-of-stream bodies, so on_start may receive
      // nullopt.
      std::optional<std::uint64_t> length;
      if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
        length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
      if (on_start) on_start(length);

      std::vector<char> buf(64 * 1024);
      for (;;) {
        const gssize n = g_input_stream_read(body.get(), buf.data(), buf.size(), nullptr, &err);
        if (n < 0) return fail("The download broke off: " + take_message(err));
        if (n == 0) break;
        // A failing sink stops the download, and its status is returned unchanged.
        if (auto s = sink(std::string_view(buf.data(), static_cast<size_t>(n))); !s) {
          g_input_stream_close(body.get(), nullptr, nullptr);
          return s;
        }
      }
      g_input_stream_close(body.get(), nullptr, nullptr);
      return ok_status();
    }
  }
};

}  // namespace

std::unique_ptr<update::Fetcher> make_https_fetcher() { return std::make_unique<SoupFetcher>(); }

}  // namespace velq
