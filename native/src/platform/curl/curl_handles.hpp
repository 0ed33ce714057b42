/*
 * Owning pointers for libcurl's handles and strings, each paired with the curl function that
 * releases it; unique_ptr does not call the deleter for a null pointer.
 */
#pragma once

#include <memory>

#include <curl/curl.h>

namespace mirvo {

template<auto release> struct CurlRelease {
    void operator()(auto* handle) const { release(handle); }
};

using CurlEasy = std::unique_ptr<CURL, CurlRelease<curl_easy_cleanup>>;
using CurlMulti = std::unique_ptr<CURLM, CurlRelease<curl_multi_cleanup>>;
using CurlList = std::unique_ptr<curl_slist, CurlRelease<curl_slist_free_all>>;
using CurlUrl = std::unique_ptr<CURLU, CurlRelease<curl_url_cleanup>>;
using CurlText = std::unique_ptr<char, CurlRelease<curl_free>>;

} // namespace mirvo
