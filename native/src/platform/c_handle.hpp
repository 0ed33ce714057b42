#pragma once

#include <memory>

namespace mirvo {

// Releases a C library's handle with that library's own function.
template<auto release> struct ReleaseWith {
    void operator()(auto* handle) const { release(handle); }
};

// Owns one C handle (or one reference to a counted one); an empty handle is never released.
template<typename T, auto release> using CHandle = std::unique_ptr<T, ReleaseWith<release>>;

// The destroy function to hand a C library together with `owner.release()`, for callbacks
// whose user data the library frees when it is done with it.
template<typename T> void destroy_released(void* object) { std::default_delete<T>()(static_cast<T*>(object)); }

} // namespace mirvo
