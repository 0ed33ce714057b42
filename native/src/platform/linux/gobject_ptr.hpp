#pragma once

#include <glib-object.h>

#include "platform/c_handle.hpp"

namespace mirvo {

// Owns one reference to a GObject.
template<typename T> using GObjectPtr = CHandle<T, g_object_unref>;

// Takes a new reference, for objects that the caller only borrows.
template<typename T> GObjectPtr<T> add_ref(T* object) { return GObjectPtr<T>(static_cast<T*>(g_object_ref(object))); }

} // namespace mirvo
