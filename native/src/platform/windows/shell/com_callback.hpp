/*
 * Lets a C++ function serve as a COM event handler. com_callback works out the handler's argument
 * types from its Invoke method, wraps the function in a counted object and returns a ComPtr to it.
 * Whoever the pointer is passed to keeps the object alive with AddRef.
 */
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include <wrl/client.h>

#include "platform/c_handle.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace mirvo {

// Left undefined: only the specialisation below, which splits Invoke's type into its arguments,
// can be used.
template<typename Interface, typename Method> class ComCallback;

// One of WebView2's handlers (an interface whose one method is Invoke) made of a function.
// COM's reference count owns it: the last Release frees it.
template<typename Interface, typename... Args>
class ComCallback<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
public:
    explicit ComCallback(std::function<HRESULT(Args...)> function)
        : m_function(std::move(function))
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (id != __uuidof(IUnknown) && id != __uuidof(Interface)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The pointer handed out carries a reference of its own, which the caller must release.
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is read once, into a local: after the decrement another thread may free the
        // object.
        const ULONG left = --m_references;
        if (left == 0)
            destroy_released<ComCallback>(this);
        return left;
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_function(args...); }

private:
    std::atomic<ULONG> m_references = 1;
    std::function<HRESULT(Args...)> m_function;
};

template<typename Interface, typename Function> Microsoft::WRL::ComPtr<Interface> com_callback(Function&& function)
{
    using Made = ComCallback<Interface, decltype(&Interface::Invoke)>;
    Microsoft::WRL::ComPtr<Interface> made;
    // Attach adopts the count of 1 the object starts with; assigning the raw pointer would make it
    // 2, and the object would never be freed.
    made.Attach(std::make_unique<Made>(std::forward<Function>(function)).release());
    return made;
}

} // namespace mirvo
