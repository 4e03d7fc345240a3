/*
 * Builds the app's one GTK window around a WebKit view. The web context gets its own data and
 * cache folders and registers the app scheme as secure; user scripts go in at document start and
 * the page is painted on the CPU. The GTK window then takes its settings from the config, along
 * with the theme, navigation, dialogs and drops. Signal handlers receive this as a raw pointer and
 * are stored as SignalConnections in connections_, so they are disconnected when the Window goes.
 * The destroy signal clears window_ and view_ and ends the main loop, and later calls check those
 * pointers.
 */
#include "shell/window.hpp"

#include "shell/drops.hpp"
#include "shell/gobj.hpp"
#include "shell/navigation.hpp"
#include "shell/scheme.hpp"
#include "shell/script_dialogs.hpp"
#include "shell/window_theme.hpp"
#include "shell/workaround_autoplay.hpp"

namespace velq {

Window::Window(const WindowConfig& w, const ProductInfo& product, const std::string& icon_name,
               std::span<const std::uint8_t> icon_rgba, int icon_size, const std::string& data_root,
               const std::string& cache_root, const std::vector<std::string>& scripts, bool automation,
               WindowHooks hooks)
    : hooks_(std::move(hooks)), product_(product) {
  // The page's storage and caches go under the data and cache roots passed in by the caller.
  GRef<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_root.c_str(), "base-cache-directory",
      cache_root.c_str(), nullptr)));
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr));
  // One local page that never navigates: a browser's memory and back-forward caches only cost memory.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Each request of the app's scheme is handed to hooks_.scheme, which routes it to the IPC
  // endpoint or to an asset.
  webkit_web_context_register_uri_scheme(
      context_, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Window*>(self)->hooks_.scheme(request); },
      this, nullptr);
  // Marked secure so that WebKit's security checks treat the page's origin like an HTTPS one.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_),
                                                        kAppScheme);

  GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  for (const std::string& script : scripts) {
    // Top frame only and at document start, so the bridge is in place before any script of the
    // page runs.
    WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), user);
    // The content manager keeps its own reference after add_script, so this one is dropped at
    // once.
    webkit_user_script_unref(user);
  }

  if (automation) allow_automation();

  GRef<WebKitWebsitePolicies> policies(playback_without_gesture_policies());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content.get(), "website-policies", policies.get(),
                                       "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Developer tools and console echo are on only when VELQ_DEVTOOLS or VELQ_CONSOLE is set, to any
  // value.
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
  // Of the zeroed hints, only min_width and min_height are read, as GDK_HINT_MIN_SIZE selects.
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

  theme_ = std::make_unique<WindowTheme>(data_root);
  theme_->apply_stored(window_, view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  connect_navigation(view_);
  connect_script_dialogs(view_);
  if (w.drag_drop_enabled) connect_drops(view_, hooks_.emit, connections_);

  // The + turns each capture-less lambda into a plain function pointer, as G_CALLBACK needs; the
  // Window arrives as the user data.
  connections_.emplace_back(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                              // Only WEBKIT_LOAD_STARTED is passed on; later load stages are
                              // ignored.
                              if (e == WEBKIT_LOAD_STARTED) static_cast<Window*>(self)->hooks_.loading();
                            }),
                            this);
  // The page's window.close() arrives as close on the view, and destroying the GTK window then
  // runs the destroy handler below.
  connections_.emplace_back(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                              auto* window = static_cast<Window*>(self);
                              if (window->window_) gtk_widget_destroy(GTK_WIDGET(window->window_));
                            }),
                            this);
  // Clearing window_ and view_ turns later calls such as run_script, state and toggle_maximize
  // into no-ops. Closing the one window also ends gtk_main, so Shell::run returns.
  connections_.emplace_back(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                              auto* window = static_cast<Window*>(self);
                              window->window_ = nullptr;
                              window->view_ = nullptr;
                              gtk_main_quit();
                            }),
                            this);

  if (w.fullscreen) gtk_window_fullscreen(window_);
  if (w.maximized) gtk_window_maximize(window_);
  const std::string url = std::string(kAppOrigin) + "/" + w.url;
  webkit_web_view_load_uri(view_, url.c_str());
  // Once the page's process is on its way: reading the icon theme takes a while, and the window
  // only needs its icon by the time it is shown.
  set_icon(icon_name, icon_rgba, icon_size);
  // An invisible window is still built and its page loaded, but it is not shown.
  if (w.visible) gtk_widget_show_all(GTK_WIDGET(window_));
}

Window::~Window() = default;

// When a WebDriver session starts, it is given the product's name and version. Through
// create-web-view it always gets this Window's one view instead of a new view.
void Window::allow_automation() {
  webkit_web_context_set_automation_allowed(context_, TRUE);
  connections_.emplace_back(
      context_, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* window = static_cast<Window*>(self);
        const ProductInfo& p = window->product_;
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, p.name.c_str());
        webkit_application_info_set_version(info, static_cast<guint64>(p.major), static_cast<guint64>(p.minor),
                                            static_cast<guint64>(p.patch));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // This connection is kept in connections_ as well, so the session's handler goes when the
        // Window goes.
        window->connections_.emplace_back(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                            return static_cast<Window*>(self)->view_;
                                          }),
                                          self);
      }),
      this);
}

void Window::set_icon(const std::string& name, std::span<const std::uint8_t> rgba, int size) {
  // The theme's drawing (every size, and the desktop's own choice) when it is installed; the
  // compiled-in pixels otherwise, as when run from a build folder.
  if (!name.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str())) {
    // This sets the default icon for every window by name, not just for this one.
    gtk_window_set_default_icon_name(name.c_str());
    return;
  }
  if (rgba.empty()) return;
  GBytes* pixels = g_bytes_new_static(rgba.data(), rgba.size());
  // The bytes must be size by size RGBA, so the row stride is size * 4; e.g. a 64-pixel icon has
  // 256-byte rows and needs 16384 bytes.
  GRef<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4));
  // The pixbuf keeps its own reference to the bytes, so this one can go.
  g_bytes_unref(pixels);
  gtk_window_set_icon(window_, icon.get());
}

// Sizes are reported in device pixels: GTK's logical sizes times the scale factor, e.g. an 800 by
// 600 view at scale 2 gives 1600 by 1200.
WindowState Window::state() const {
  WindowState s;
  if (!window_) return s;
  s.title = gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "";
  s.scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
  s.inner_width = a.width * s.scale;
  s.inner_height = a.height * s.scale;
  gtk_window_get_size(window_, &s.outer_width, &s.outer_height);
  s.outer_width *= s.scale;
  s.outer_height *= s.scale;
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  s.desktop_dark = dark;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // Before the window is realized there is no GdkWindow, so fullscreen, minimized and
  // always-on-top all read as false.
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  s.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  s.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
  s.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
  s.maximized = gtk_window_is_maximized(window_);
  s.focused = gtk_window_is_active(window_);
  s.decorated = gtk_window_get_decorated(window_);
  s.resizable = gtk_window_get_resizable(window_);
  s.closable = gtk_window_get_deletable(window_);
  s.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  return s;
}

void Window::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
  else gtk_window_maximize(window_);
}

void Window::set_theme(const std::string& theme) { theme_->set(theme); }

// Scripts run without a callback, so their results and errors are dropped; once the view is gone
// they are not run at all.
void Window::run_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace velq
