/*
 * Opens addresses and reveals files through the desktop. With VELQ_OPENER_LOG set, both only
 * append a line to that file. Revealing is asynchronous. It calls the file manager's ShowItems
 * over the session bus first, and if that call fails it opens the containing folder through the
 * desktop portal. A heap RevealCall carries the callback, the URI and the first error through both
 * steps, and whichever step ends the chain deletes it.
 */
#include "shell/opener.hpp"

#include <fstream>

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "shell/gobj.hpp"

namespace velq {

Status open_in_default_app(const std::string& uri) {
  if (const char* log = g_getenv("VELQ_OPENER_LOG")) {
    // The stream is a temporary, so each line is flushed and the file is closed at once.
    std::ofstream(log, std::ios::app) << uri << "\n";
    return ok_status();
  }
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return fail(take_message(err));
  return ok_status();
}

namespace {

// Lives from reveal_item_in_dir until the final callback, which calls done exactly once and then
// deletes it.
struct RevealCall {
  std::function<void(Status)> done;
  std::string uri;
  std::string first_error;
};

void reveal_through_portal(RevealCall* call, GDBusConnection* bus);

void on_file_manager(GObject* source, GAsyncResult* res, gpointer data) {
  auto* call = static_cast<RevealCall*>(data);
  GError* err = nullptr;
  GVariant* ret = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
  if (ret) {
    g_variant_unref(ret);
    call->done(ok_status());
    delete call;
    return;
  }
  // This message is kept because done reports it even if the portal fails afterwards.
  call->first_error = take_message(err);
  reveal_through_portal(call, G_DBUS_CONNECTION(source));
}

void reveal_through_portal(RevealCall* call, GDBusConnection* bus) {
  GChars path(g_filename_from_uri(call->uri.c_str(), nullptr, nullptr));
  // O_PATH opens a handle without needing read permission on the file. The portal receives this
  // descriptor in place of a path.
  const int fd = path ? open(path.get(), O_RDONLY | O_CLOEXEC | O_PATH) : -1;
  // If the URI does not map to a local path, or the file cannot be opened, the chain ends here
  // with the file manager's error.
  if (fd < 0) {
    call->done(fail(call->first_error));
    delete call;
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  // The body holds an empty parent window, descriptor index 0 in the list, and no options. The
  // timeout is five seconds.
  g_dbus_connection_call_with_unix_fd_list(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI",
      "OpenDirectory", g_variant_new("(sha{sv})", "", 0, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, fds,
      nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* call = static_cast<RevealCall*>(data);
        GError* err = nullptr;
        GVariant* ret = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, res, &err);
        if (ret) {
          g_variant_unref(ret);
          call->done(ok_status());
        } else {
          // The portal's own error is discarded, so done always reports the file manager's
          // failure.
          g_clear_error(&err);
          call->done(fail(call->first_error));
        }
        delete call;
      },
      call);
  g_object_unref(fds);
}

}  // namespace

void reveal_item_in_dir(const std::string& path, std::function<void(Status)> done) {
  if (const char* log = g_getenv("VELQ_OPENER_LOG")) {
    std::ofstream(log, std::ios::app) << "reveal " << path << "\n";
    return done(ok_status());
  }
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) return done(fail(take_message(err)));
  GChars uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // If the path cannot be turned into a URI, the call goes out with an empty item, and the failure
  // then comes back through on_file_manager.
  auto* call = new RevealCall{std::move(done), uri ? uri.get() : "", {}};
  const gchar* items[] = {call->uri.c_str(), nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_file_manager, call);
  // Drops only this function's reference; the pending call is not cancelled by it.
  g_object_unref(bus);
}

}  // namespace velq
