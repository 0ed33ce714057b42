#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "platform/c_handle.hpp"
#include "platform/curl/body_pieces.hpp"
#include "platform/http_client.hpp"

namespace mirvo {

using CurlList = CHandle<curl_slist, curl_slist_free_all>;

// One request and its answer on a curl easy handle, driven through a multi handle so that the
// caller can stop after the answer's head and read the body only if it wants it.
class CurlExchange {
public:
    // Checks and configures the request; nothing is sent before `wait_for_head`.
    static std::expected<std::unique_ptr<CurlExchange>, HttpFailure> start(
        std::string_view trusted_roots_pem, const HttpRequest& request);

    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;
    ~CurlExchange();

    // Sends the request, follows redirects and returns once the final answer's head is in.
    std::expected<void, HttpFailure> wait_for_head();
    int status() const { return m_status; }
    std::expected<std::string, HttpFailure> read_body();

    // Use `start`.
    CurlExchange(std::string url, BodyPieces body);

private:
    std::expected<void, HttpFailure> configure(std::string_view trusted_roots_pem, const HttpRequest& request);
    template<typename Done> void run_until(Done done);
    void end(CURLcode result);
    void take_header_line(std::string_view line);
    // The body has been handed to curl up to `position`; tells the request's on_body_sent.
    void body_sent_until(std::uint64_t position);
    HttpFailure failure_before_head() const;

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* exchange);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* exchange);
    static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* exchange);
    static int on_seek(void* exchange, curl_off_t offset, int origin);

    std::string m_url;
    BodyPieces m_request_body;
    std::uint64_t m_body_sent = 0; // handed to curl
    std::function<void(std::uint64_t)> m_on_body_sent;
    // Declared so that the easy handle goes first, while its header list still exists.
    CHandle<CURLM, curl_multi_cleanup> m_multi;
    CurlList m_headers;
    CHandle<CURL, curl_easy_cleanup> m_easy;
    bool m_attached = false;

    bool m_location_seen = false; // in the head being received
    int m_redirects = 0;
    bool m_head_received = false;
    int m_status = 0;
    std::string m_body;

    bool m_ended = false;
    CURLcode m_result = CURLE_OK;
};

} // namespace mirvo
