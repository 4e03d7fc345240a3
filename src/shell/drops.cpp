#include "shell/drops.hpp"

#include <string>
#include <vector>

#include "ipc/args.hpp"
#include "shell/gobj.hpp"

namespace velq {
namespace {

struct DragState {
  std::function<void(const std::string&, const std::string&)> emit;
  bool inside = false;
  int x = -1, y = -1;
  // WebKit asks for the dragged data while the pointer moves, not again at the drop; the paths
  // of the drag under way are kept here until it ends.
  GdkDragContext* context = nullptr;  // held, so that a new drag cannot take its address
  std::vector<std::string> paths;
  bool have_paths = false;
  bool drop_waits = false;  // dropped before the data came
};

std::string position_json(int x, int y) {
  return R"("position":{"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
}

void forget_drag(DragState* s) {
  if (s->context) g_object_unref(s->context);
  s->context = nullptr;
  s->paths.clear();
  s->have_paths = false;
  s->drop_waits = false;
}

void emit_drop(DragState* s) {
  s->inside = false;
  s->emit("drag-drop", "{\"paths\":" + json_string_array(s->paths) + "," + position_json(s->x, s->y) + "}");
  forget_drag(s);
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  if (context != s->context) {
    forget_drag(s);
    s->context = GDK_DRAG_CONTEXT(g_object_ref(context));
  }
  if (!s->inside) {
    s->inside = true;
    s->emit("drag-enter", "{\"paths\":[]," + position_json(x, y) + "}");
  }
  if (x != s->x || y != s->y) {
    s->x = x;
    s->y = y;
    s->emit("drag-over", "{" + position_json(x, y) + "}");
  }
  return FALSE;  // WebKit goes on with its own handling
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  // GTK sends a leave just before every drop too, so the kept paths stay until the next drag.
  auto* s = static_cast<DragState*>(data);
  if (!s->inside) return;
  s->inside = false;
  s->emit("drag-leave", "null");
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  s->x = x;
  s->y = y;
  if (context == s->context && s->have_paths) emit_drop(s);
  else {
    if (context != s->context) {
      forget_drag(s);
      s->context = GDK_DRAG_CONTEXT(g_object_ref(context));
    }
    s->drop_waits = true;
  }
  return FALSE;
}

void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto* s = static_cast<DragState*>(data);
  if (context != s->context) {
    forget_drag(s);
    s->context = GDK_DRAG_CONTEXT(g_object_ref(context));
  }
  s->paths.clear();
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u) {
      GChars path(g_filename_from_uri(*u, nullptr, nullptr));
      if (path) s->paths.emplace_back(path.get());
    }
    g_strfreev(uris);
  }
  s->have_paths = true;
  if (s->drop_waits) emit_drop(s);
}

}  // namespace

void connect_drops(WebKitWebView* view, std::function<void(const std::string&, const std::string&)> emit,
                   std::vector<SignalConnection>& connections) {
  auto* state = new DragState();
  state->emit = std::move(emit);
  connections.emplace_back(view, "drag-motion", G_CALLBACK(on_motion), state);
  connections.emplace_back(view, "drag-leave", G_CALLBACK(on_leave), state);
  connections.emplace_back(view, "drag-drop", G_CALLBACK(on_drop), state);
  connections.emplace_back(view, "drag-data-received", G_CALLBACK(on_data), state);
  // The state goes with the view; the connections above go first when the window's owner does.
  g_object_set_data_full(G_OBJECT(view), "velq-drag-state", state,
                         [](gpointer p) {
                           auto* s = static_cast<DragState*>(p);
                           forget_drag(s);
                           delete s;
                         });
}

}  // namespace velq
