#pragma once
// Small owners for GLib handles, so every reference and error is released on every path.
#include <glib-object.h>

#include <memory>
#include <string>

namespace velq {

template <class T>
struct GObjectUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref<T>>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GChars = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

inline std::string take_message(GError* e) {
  GErrorPtr owned(e);
  return e ? std::string(e->message) : std::string("unknown error");
}

}  // namespace velq
