/*
 * Exports one function under an unmangled C name, so a loader can find it by text and receive a
 * curl-backed transport.
 */
#include "platform/curl/https_module.hpp"

#include <type_traits>

#include "platform/curl/curl_transport.hpp"

extern "C" __attribute__((visibility("default"))) void mirvo_make_https_transport(
    std::unique_ptr<mirvo::HttpTransport>& made)
{
    // The loader calls it through this pointer type.
    static_assert(std::is_same_v<decltype(&mirvo_make_https_transport), mirvo::MakeHttpsTransport>);
    made = std::make_unique<mirvo::CurlTransport>();
}
