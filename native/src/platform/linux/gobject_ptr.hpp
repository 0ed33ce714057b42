#pragma once

#include <memory>

#include <glib-object.h>

namespace mirvo {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Owns one reference to a GObject.
template<typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference, for objects that the caller only borrows.
template<typename T> GObjectPtr<T> add_ref(T* object) { return GObjectPtr<T>(static_cast<T*>(g_object_ref(object))); }

} // namespace mirvo
