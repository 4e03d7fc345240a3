/*
 * Ties a signal handler's life to its holder. It keeps the handler id and a weak reference to the
 * instance, and on destruction it disconnects only if the object still lives.
 */
#include "shell/signal_connection.hpp"

namespace velq {

SignalConnection::SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data)
    : id_(g_signal_connect(instance, signal, handler, data)) {
  g_weak_ref_init(&instance_, instance);
}

SignalConnection::SignalConnection(SignalConnection&& other) noexcept : id_(other.id_) {
  GObject* instance = static_cast<GObject*>(g_weak_ref_get(&other.instance_));
  g_weak_ref_init(&instance_, instance);
  if (instance) g_object_unref(instance);
  // Zeroing the moved-from id keeps that object's destructor from disconnecting the handler that
  // this one now owns.
  other.id_ = 0;
}

SignalConnection::~SignalConnection() {
  if (id_ != 0)
    if (GObject* instance = static_cast<GObject*>(g_weak_ref_get(&instance_))) {
      g_signal_handler_disconnect(instance, id_);
      g_object_unref(instance);
    }
  g_weak_ref_clear(&instance_);
}

}  // namespace velq
