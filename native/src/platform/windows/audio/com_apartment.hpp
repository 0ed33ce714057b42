#pragma once

#include <objbase.h>

namespace mirvo {

// COM on the calling thread for a scope: joins the multithreaded apartment, and leaves it again
// only if it joined. A thread that is in a single-threaded apartment already (the window's)
// stays there: the audio objects work from either.
class ComApartment {
public:
    ComApartment()
        : m_joined(CoInitializeEx(nullptr, COINIT_MULTITHREADED))
    {
    }
    ~ComApartment()
    {
        if (SUCCEEDED(m_joined))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    bool usable() const { return SUCCEEDED(m_joined) || m_joined == RPC_E_CHANGED_MODE; }

private:
    HRESULT m_joined;
};

} // namespace mirvo
