/*
 * Exports the C entry that hands the program an HTTP transport built on libcurl.
 */
#include "platform/curl/curl_transport.hpp"
#include "platform/linux/modules/module_entries.hpp"

extern "C" __attribute__((visibility("default"))) void mirvo_make_https_transport(
    std::unique_ptr<mirvo::HttpTransport>& made)
{
    made = std::make_unique<mirvo::CurlTransport>();
}
