/*
 * Moves a closure onto the main thread: the closure is copied to the heap, and GLib runs it once,
 * then frees it through the destroy callback.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

namespace velq {

void post_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  // A null context means the global default one. GLib calls the function directly when the caller
  // already owns that context.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace velq
