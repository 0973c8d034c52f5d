// RAII for GObject and GLib allocations.
#pragma once

#include <glib-object.h>
#include <memory>

namespace nubo::shell {

// Gives up one reference, so a GObj must own the one it holds; a borrowed pointer needs
// g_object_ref first.
struct GObjectUnref {
  void operator()(gpointer p) const { if (p) g_object_unref(p); }
};
template <typename T>
using GObj = std::unique_ptr<T, GObjectUnref>;

// For memory from GLib's allocator; g_free accepts null.
struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GStr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { if (e) g_error_free(e); }
};
using GErr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace nubo::shell
