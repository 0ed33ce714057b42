#pragma once

#include <utility>

#include <objbase.h>

#include "platform/c_handle.hpp"

namespace mirvo {

// Owns one reference to a COM object and releases it when it goes.
template<typename T> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(ComPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // The slot a COM call fills with a new reference; whatever was held is released first.
    T** put()
    {
        reset();
        return &m_object;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    void reset()
    {
        if (m_object)
            std::exchange(m_object, nullptr)->Release();
    }

private:
    T* m_object = nullptr;
};

// Memory a COM call allocated for its caller (an endpoint's id, a mix format).
template<typename T> using CoTaskMemPtr = CHandle<T, CoTaskMemFree>;

// A kernel object's handle (an event).
using KernelHandle = CHandle<void, CloseHandle>;

} // namespace mirvo
