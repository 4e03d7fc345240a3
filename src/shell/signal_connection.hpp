#pragma once
// A signal handler that is disconnected when its holder goes. Handlers get a raw pointer to their
// owner as user data; once the owner is gone, a signal from an object that outlives it (the window
// after a quit, a view WebKit still holds) must not reach the freed owner.
#include <glib-object.h>

namespace velq {

class SignalConnection {
 public:
  SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data);
  ~SignalConnection();
  SignalConnection(SignalConnection&& other) noexcept;
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection& operator=(SignalConnection&&) = delete;

 private:
  GWeakRef instance_;  // the object may die first; then there is nothing to disconnect
  gulong id_ = 0;
};

}  // namespace velq
