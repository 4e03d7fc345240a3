/*
 * Hosts the page in a WebKitGTK window and answers its custom-scheme requests: paths under /ipc/
 * are calls from the page, anything else is an embedded, Brotli-compressed asset. A call must come
 * from the app's own view and page, carry the X-Velq-Key header equal to the random key, and be a
 * POST; its body becomes JSON or raw bytes and goes to a plugin facility (after a permission
 * check) or to the command handler. Answers travel back through a SchemeResponder that posts them
 * to the main thread, and back-end events go the same way through ShellAppHandle into
 * Application::emit, which holds them until the page says it listens. ShellBuilder::run sets
 * everything up and runs the GTK loop.
 */
#include "shell/application.hpp"

#include <brotli/decode.h>
#include <sys/random.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/dispatch.hpp"
#include "app/permissions.hpp"
#include "bridge/args.hpp"
#include "shell/bridge_script.hpp"
#include "shell/core_plugins.hpp"
#include "shell/drops.hpp"
#include "shell/file_server.hpp"
#include "shell/gobj.hpp"
#include "shell/main_thread.hpp"
#include "shell/navigation.hpp"
#include "shell/script_dialogs.hpp"
#include "shell/window_theme.hpp"
#include "text/constant_time.hpp"
#include "process/fatal.hpp"

namespace velq {
namespace {

// ---- answering scheme requests -------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, int status, const char* type, GBytes* body,
            const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  // finish consumes the caller's reference to body, dropped at the end.
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  GRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The page reads the type (binary or JSON answers) only from the header map.
  soup_message_headers_append(headers, "Content-Type", type);
  // soup_message_headers_append adds a header, so an extra header with a name already set appears
  // twice rather than replacing it.
  for (const auto& [k, v] : extra) soup_message_headers_append(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  g_bytes_unref(body);
}

// The text is copied into a new GBytes, which finish then owns.
void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                 const char* type = "text/plain; charset=utf-8") {
  finish(request, status, type, g_bytes_new(text.data(), text.size()));
}

// Answers one page call once: the first of resolve_json, resolve_bytes or reject wins through
// answered_, later calls do nothing. Each answer takes its own reference on the request and posts
// to the main thread, where the reply is finished and that reference dropped; the reference taken
// in the constructor is dropped by the destructor, also on the main thread.
class SchemeResponder : public Responder {
 public:
  SchemeResponder(WebKitURISchemeRequest* request, LocalFileServer* files)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), files_(files) {}

  ~SchemeResponder() override {
    // A command that ended without answering must not leave the page's call pending forever.
    if (!answered_.exchange(true)) {
      WebKitURISchemeRequest* r = request_;
      post_main([r] {
        finish_text(r, 500, json_string("The command ended without an answer"), "application/json");
        g_object_unref(r);
      });
    } else {
      WebKitURISchemeRequest* r = request_;
      post_main([r] { g_object_unref(r); });
    }
  }

  void resolve_json(std::string json_text) override { answer(200, "application/json", std::move(json_text)); }
  void resolve_bytes(Bytes bytes) override {
    // Bytes can reach the page in two ways, chosen by whether a loopback file server is running.
    if (answered_.exchange(true)) return;
    if (files_) {
      // The page fetches the bytes from the loopback server (see offer_bytes).
      WebKitURISchemeRequest* r = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
      // The bytes move to the heap so the main-thread lambda can take them out; the lambda frees
      // them after the offer.
      auto* heap_bytes = new Bytes(std::move(bytes));
      post_main([r, files = files_, heap_bytes] {
        const std::string url = files->offer_bytes(std::move(*heap_bytes));
        delete heap_bytes;
        // The reply is a small JSON object such as {"bytes": "<url>"} with its own content type,
        // so the page can tell it from a plain JSON answer and fetch the bytes from that URL.
        finish_text(r, 200, Json{{"bytes", url}}.dump(), "application/x-velq-bytes+json");
        g_object_unref(r);
      });
      return;
    }
    // Without a file server the bytes are the response body itself; the GBytes borrows the heap
    // buffer and its free function deletes it when WebKit lets go, so the data is not copied
    // again.
    auto* heap = new Bytes(std::move(bytes));
    GBytes* body = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                              [](gpointer p) { delete static_cast<Bytes*>(p); }, heap);
    WebKitURISchemeRequest* r = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    post_main([r, body] {
      finish(r, 200, "application/octet-stream", body);
      g_object_unref(r);
    });
  }
  // A refusal is answered with status 400 and the text as a JSON string.
  void reject(std::string text) override { answer(400, "application/json", json_string(text)); }

 private:
  void answer(int status, const char* type, std::string body) {
    if (answered_.exchange(true)) return;
    WebKitURISchemeRequest* r = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    post_main([r, status, type, body = std::move(body)] {
      finish_text(r, status, body, type);
      g_object_unref(r);
    });
  }

  WebKitURISchemeRequest* request_;
  LocalFileServer* files_;
  std::atomic<bool> answered_{false};
};

// Reads the whole request body in 64 KiB steps until the stream reports end (0) or error
// (negative); a request with no body gives an empty string.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string out;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);  // transfer full
  if (!body) return out;
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  g_object_unref(body);
  return out;
}

// A missing header map or a missing header both give "", so an absent key header is compared as an
// empty string.
std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

// ---- the handle commands get -----------------------------------------------------------------

class ShellAppHandle : public AppHandle {
 public:
  // Holds the app weakly: a running command keeping this handle does not keep the Application
  // alive, and an event emitted after the app is gone is dropped on the main thread.
  explicit ShellAppHandle(std::weak_ptr<Application> app) : app_(std::move(app)) {}
  void emit(std::string_view event, std::string payload_json) override {
    post_main([app = app_, event = std::string(event), payload = std::move(payload_json)] {
      if (auto a = app.lock()) a->emit(event, payload);
    });
  }

 private:
  std::weak_ptr<Application> app_;
};

// Draws 32 bytes from getrandom, looping over short reads and EINTR; any other failure ends the
// app, since the page bridge cannot work without a key. Each byte becomes two lowercase hex
// digits, high nibble first: 0xA7 gives "a" (0xA7 >> 4 = 10) then "7" (0xA7 & 15), so the key is
// 64 characters.
std::string random_key() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal(std::string("cannot draw random bytes for the page bridge: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

}  // namespace

std::shared_ptr<Responder> make_scheme_responder(WebKitURISchemeRequest* request, LocalFileServer* files) {
  return std::make_shared<SchemeResponder>(request, files);
}

// ---- builder -----------------------------------------------------------------------------------

ShellBuilder::ShellBuilder() : key_(random_key()) {}

ShellBuilder& ShellBuilder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}
ShellBuilder& ShellBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

// Returns the display error's text, or an empty string once the GTK loop has ended.
std::string ShellBuilder::run(AppConfig config, const RunOptions& options) {
  GError* err = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &err))
    return err ? take_message(err) : "cannot open the display";
  auto app = std::make_shared<Application>(std::move(config), key_, handler_, options);
  // Core plugins register first; register_plugin refuses a second name, and its result is dropped
  // here, so a builder plugin named like a core one is left out silently.
  for (auto& p : core_plugins()) (void)app->register_plugin(std::move(p));
  for (auto& p : plugins_) (void)app->register_plugin(std::move(p));
  // The entries were moved from, so they are cleared.
  plugins_.clear();

  // The shared pointer in Ready keeps the Application alive until the idle source is destroyed and
  // deletes Ready.
  struct Ready {
    std::shared_ptr<Application> app;
    SetupHook setup;
  };
  // Windows and the setup hook come once the loop runs, so that every page call is handled after
  // the hook has finished.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* ready = static_cast<Ready*>(data);
        // Windows marked not to be created are skipped; a window or hook failure ends the app with
        // its message.
        for (const WindowConfig& w : ready->app->config().windows) {
          if (!w.create) continue;
          if (auto s = ready->app->create_window(w); !s) fatal("Failed to setup app: " + s.error());
        }
        if (ready->setup)
          if (auto s = ready->setup(*ready->app); !s) fatal("Failed to setup app: " + s.error());
        // Runs once: removing the source also runs the destroy function that frees Ready.
        return G_SOURCE_REMOVE;
      },
      new Ready{app, setup_}, [](gpointer data) { delete static_cast<Ready*>(data); });
  // Blocks until gtk_main_quit, called by quit() or when the window is destroyed.
  gtk_main();
  return {};
}

// ---- application ---------------------------------------------------------------------------------

Application::Application(AppConfig config, std::string key, CommandHandler handler, RunOptions options)
    : config_(std::move(config)), key_(std::move(key)), handler_(std::move(handler)), options_(options) {}

Application::~Application() = default;

// The first plugin under a name is kept; a later one with the same name is refused and dropped.
Status Application::register_plugin(std::unique_ptr<Plugin> p) {
  const std::string name = p->name();
  if (plugins_.count(name)) return fail("a facility named " + name + " is already registered");
  plugins_[name] = std::move(p);
  return ok_status();
}

std::shared_ptr<AppHandle> Application::handle() { return std::make_shared<ShellAppHandle>(weak_from_this()); }

// Calls are honoured only from the app's own view while it shows a page under the app origin
// followed by "/", so a view that has navigated elsewhere loses access.
bool Application::is_own_page(WebKitWebView* view) const {
  if (!view || view != view_) return false;
  const char* uri = webkit_web_view_get_uri(view);
  return uri && g_str_has_prefix(uri, (std::string(kAppOrigin) + "/").c_str());
}

void Application::quit(int code) {
  exit_code_ = code;
  gtk_main_quit();
}

Status Application::create_window(const WindowConfig& w) {
  // Web data and cache live under the user's data and cache folders in a folder named by the
  // package identifier.
  const std::string data_root = std::string(g_get_user_data_dir()) + "/" + config_.package.identifier;
  const std::string cache_root = std::string(g_get_user_cache_dir()) + "/" + config_.package.identifier;
  GRef<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_root.c_str(), "base-cache-directory",
      cache_root.c_str(), nullptr)));
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr));
  // One local page that never navigates: a browser's memory and back-forward caches only cost memory.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(
      context_, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* app = static_cast<Application*>(self);
        const char* path = webkit_uri_scheme_request_get_path(request);
        // The scheme handler runs on the main thread, so answer_ipc and serve_asset run there too.
        if (path && g_str_has_prefix(path, "/ipc/")) app->answer_ipc(request);
        else app->serve_asset(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);

  // The file server gets its own random key. If it cannot start, a warning is logged, files_ stays
  // empty, byte answers go in the response body, and the bridge script is given an empty base URL.
  auto files = LocalFileServer::start(random_key());
  if (files) files_ = std::move(files).value();
  else g_warning("%s", files.error().c_str());

  content_ = webkit_user_content_manager_new();
  // Must follow the file server's start: the injected script embeds its base URL.
  install_scripts();

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* app = static_cast<Application*>(self);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, app->config().package.product_name.c_str());
                       webkit_application_info_set_version(info, static_cast<guint64>(app->config().package.version_major),
                                                           static_cast<guint64>(app->config().package.version_minor),
                                                           static_cast<guint64>(app->config().package.version_patch));
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       // Automation reuses the one existing view instead of making a new one.
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          return static_cast<Application*>(self)->view();
                                        }),
                                        self);
                     }),
                     this);
  }

  // Playback starts from the user's press on a play button, but often only after the file has
  // been read; the browser rule that ties a start to a fresh gesture would then refuse it.
  GRef<WebKitWebsitePolicies> policies(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                       "website-policies", policies.get(), "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Developer tools and console echo are switched on only by the presence of these environment
  // variables, whatever their value.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("VELQ_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("VELQ_CONSOLE") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // One small page, painted on the CPU: the GL compositor adds its own context and frame loop to
  // the web process (about 60 MB more and a slower first paint), and where GL is done in software
  // it held the window's frames back for seconds while the page itself had nothing to do.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, w.title.c_str());
  gtk_window_set_default_size(window_, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, w.resizable);
  gtk_window_set_decorated(window_, w.decorations);
  gtk_window_set_deletable(window_, w.closable);
  gtk_window_set_skip_taskbar_hint(window_, w.skip_taskbar);
  gtk_window_set_keep_above(window_, w.always_on_top);
  gtk_window_set_accept_focus(window_, w.focusable);
  gtk_window_set_focus_on_map(window_, w.focus);
  gtk_window_set_position(window_, w.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_widget_set_name(GTK_WIDGET(window_), w.label.c_str());
  // The icon is RGBA, 8 bits per channel with a row stride of size * 4: a size of 32 means
  // 128-byte rows and 4,096 bytes in all.
  if (!config_.window_icon_rgba.empty()) {
    const int size = config_.window_icon_size;
    // The GBytes does not copy the pixels, so config_ must outlive the icon; the pixbuf keeps its
    // own reference, and the unref below drops only this one.
    GBytes* pixels = g_bytes_new_static(config_.window_icon_rgba.data(), config_.window_icon_rgba.size());
    GRef<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4));
    g_bytes_unref(pixels);
    gtk_window_set_icon(window_, icon.get());
  }

  theme_ = std::make_unique<WindowTheme>(data_root);
  theme_->apply_stored(window_, view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  connect_navigation(*this);
  connect_script_dialogs(*this);
  if (w.drag_drop_enabled) connect_drops(*this);

  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     // A new document has no listeners yet: hold events until it asks for them.
                     if (e == WEBKIT_LOAD_STARTED) static_cast<Application*>(self)->page_ready_ = false;
                   }),
                   this);
  // A page asking to close its window destroys the window, which leads on to the destroy handler
  // below.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* app = static_cast<Application*>(self);
                     if (app->window_) gtk_widget_destroy(GTK_WIDGET(app->window_));
                   }),
                   this);
  // Clearing the pointers makes a later deliver do nothing, and the loop quits, ending
  // ShellBuilder::run.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<Application*>(self);
                     app->window_ = nullptr;
                     app->view_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);

  if (w.fullscreen) gtk_window_fullscreen(window_);
  if (w.maximized) gtk_window_maximize(window_);
  // The page's address is the app origin plus the window's url, for example kAppOrigin + "/" +
  // "index.html".
  const std::string url = std::string(kAppOrigin) + "/" + w.url;
  webkit_web_view_load_uri(view_, url.c_str());
  if (w.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  return ok_status();
}

// The bridge script comes first, then each plugin's init script in the map's order by name; all
// are injected into the top frame at document start, so every new document has them before its own
// scripts run.
void Application::install_scripts() {
  std::string script = bridge_script(key_, files_ ? files_->base_url() : std::string());
  for (const auto& [name, plugin] : plugins_) script += "\n" + plugin->init_script();
  WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user);
  webkit_user_script_unref(user);
}

// All three checks must pass; otherwise the call gets a 403 and no command runs. The key
// comparison runs in constant time.
void Application::answer_ipc(WebKitURISchemeRequest* request) {
  if (!is_own_page(webkit_uri_scheme_request_get_web_view(request)) ||
      !equal_in_constant_time(header(request, "X-Velq-Key"), key_) ||
      g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
    finish_text(request, 403, json_string("Refused: the call did not come from the application's own page"),
                "application/json");
    return;
  }
  // The scheme handler has already checked the "/ipc/" prefix, so skipping 5 characters leaves the
  // escaped command: "/ipc/open%20file" gives "open file". If unescaping fails the command is the
  // empty string.
  GChars name(g_uri_unescape_string(webkit_uri_scheme_request_get_path(request) + 5, nullptr));
  const std::string command = name ? name.get() : "";
  // The responder exists before parsing so that a bad body is refused through it like any other
  // answer.
  auto responder = make_scheme_responder(request, files_.get());

  Payload payload;
  std::string body = read_body(request);
  // An octet-stream body is passed on as bytes; any other body is parsed as JSON, an empty one as
  // {}. Parsing does not throw: bad JSON yields a discarded value, which is refused.
  if (header(request, "Content-Type").starts_with("application/octet-stream")) {
    payload.is_bytes = true;
    payload.bytes.assign(body.begin(), body.end());
  } else {
    payload.json = Json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
    if (payload.json.is_discarded()) {
      responder->reject("The arguments of " + command + " are not valid JSON");
      return;
    }
  }

  // A facility call is checked against the config's permissions for "main" before its plugin is
  // looked up; any other command goes to the handler.
  if (auto facility = parse_facility_call(command)) {
    if (auto allowed = check_permission(config_, "main", *facility, payload.json); !allowed) {
      responder->reject(allowed.error());
      return;
    }
    auto it = plugins_.find(facility->facility);
    if (it == plugins_.end()) {
      responder->reject("The facility " + facility->facility + " is not available");
      return;
    }
    it->second->handle(*this, facility->command, payload.json, responder);
    return;
  }
  // No handler, or a handler returning false, means the command is unknown.
  if (!handler_ || !handler_(Call{command, std::move(payload), responder, handle()}))
    responder->reject(command_not_found_text(command));
}

void Application::serve_asset(WebKitURISchemeRequest* request) {
  const EmbeddedAsset* asset = find_asset(config_, webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    finish_text(request, 404, "Not found");
    return;
  }
  // At least 1 byte is allocated so an empty asset still gets a valid buffer.
  auto* raw = static_cast<uint8_t*>(g_malloc(asset->raw_size ? asset->raw_size : 1));
  size_t raw_size = asset->raw_size;
  // raw_size goes in as the buffer's size and comes back as the decoded size; anything but an
  // exact match with the stored size counts as damage.
  if (BrotliDecoderDecompress(asset->size, asset->data, &raw_size, raw) != BROTLI_DECODER_RESULT_SUCCESS ||
      raw_size != asset->raw_size) {
    g_free(raw);
    finish_text(request, 500, "The page's data is damaged");
    return;
  }
  // g_bytes_new_take hands the decoded buffer to the response, which frees it.
  finish(request, 200, std::string(asset->mime).c_str(), g_bytes_new_take(raw, raw_size));
}

// Flushes the held events in arrival order. Calling it again once the page listens does nothing
// until the next load starts.
void Application::page_listens() {
  if (page_ready_) return;
  page_ready_ = true;
  // The queue is moved out before delivering; clearing the moved-from vector leaves it empty for
  // certain.
  auto pending = std::move(pending_events_);
  pending_events_.clear();
  for (const auto& [event, payload] : pending) deliver(event, payload);
}

void Application::emit(const std::string& event, const std::string& payload_json) {
  if (!page_ready_) {
    // Events sent before the page listens would be lost; hold a bounded number of them.
    if (pending_events_.size() < 10000) pending_events_.emplace_back(event, payload_json);
    return;
  }
  deliver(event, payload_json);
}

// Calls window.__velqDeliver only if the page defines it, with the key and event name as JSON
// strings and the payload as raw JSON, or null when empty. The script's result is not awaited.
void Application::deliver(const std::string& event, const std::string& payload_json) {
  if (!view_) return;
  const std::string script = "window.__velqDeliver && window.__velqDeliver(" + json_string(key_) + "," +
                             json_string(event) + "," + (payload_json.empty() ? "null" : payload_json) + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace velq
