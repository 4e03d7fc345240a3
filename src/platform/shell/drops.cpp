/*
 * Turns GTK drag-and-drop signals on the web view into page events, with one DragState shared by
 * the four handlers. The first motion emits drag-enter, and later motions emit drag-over only when
 * the point moved. drag-leave follows a matching enter, and a drop is recorded by drag-drop and
 * then emitted by the data handler with the dropped file paths. Every handler lets WebKit keep its
 * own handling.
 */
#include "platform/shell/drops.hpp"

#include <string>

#include "bridge/args.hpp"
#include "platform/shell/application.hpp"
#include "platform/shell/gobj.hpp"

namespace velq {
namespace {

// inside runs from drag-enter to drag-leave or a drop; dropping is set by drag-drop and consumed
// by the next data arrival; x and y start at -1, a point the view never reports, so the first
// motion always gives a drag-over.
struct DragState {
  Application* app;
  bool inside = false;
  bool dropping = false;
  int x = -1, y = -1;
};

// Gives a member without braces for callers to wrap, e.g. (10, 20) gives
// "position":{"x":10,"y":20}.
std::string position_json(int x, int y) {
  return R"("position":{"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
}

gboolean on_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  // Drag-enter carries an empty path list; the files are only read at the drop.
  if (!s->inside) {
    s->inside = true;
    s->app->emit("drag-enter", "{\"paths\":[]," + position_json(x, y) + "}");
  }
  if (x != s->x || y != s->y) {
    s->x = x;
    s->y = y;
    s->app->emit("drag-over", "{" + position_json(x, y) + "}");
  }
  return FALSE;  // WebKit goes on with its own handling
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  // A leave without a matching enter sends nothing, so the page never gets two leaves in a row.
  if (!s->inside) return;
  s->inside = false;
  s->app->emit("drag-leave", "null");
}

gboolean on_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  s->dropping = true;
  s->x = x;
  s->y = y;
  return FALSE;
}

void on_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  if (!s->dropping) return;  // WebKit also asks for the data while the pointer moves
  s->dropping = false;
  // Clearing inside makes the next drag over the view start with a fresh drag-enter.
  s->inside = false;
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u) {
      GChars path(g_filename_from_uri(*u, nullptr, nullptr));
      if (path) paths.emplace_back(path.get());
    }
    g_strfreev(uris);
  }
  // The position sent is the one recorded at drag-drop; this signal's own coordinates are ignored.
  s->app->emit("drag-drop", "{\"paths\":" + json_string_array(paths) + "," + position_json(s->x, s->y) + "}");
}

}  // namespace

void connect_drops(Application& app) {
  // The view owns the state through the object data set below, so it is deleted when the view is
  // finalized.
  auto* state = new DragState{&app};
  GtkWidget* view = GTK_WIDGET(app.view());
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
  g_object_set_data_full(G_OBJECT(view), "velq-drag-state", state,
                         [](gpointer p) { delete static_cast<DragState*>(p); });
}

}  // namespace velq
