/*
 * Offers libcurl through the program's HTTP client interface. A client starts an exchange for each
 * request, waits until the head of the answer is in, and hands the exchange over inside the
 * response, from which the body is read on demand. Everything runs on the calling thread, so send
 * and read_body block.
 */
#include "platform/curl/curl_transport.hpp"

#include <curl/curl.h>

#include "platform/curl/curl_exchange.hpp"

namespace mirvo {

namespace {

// libcurl's global set-up is not safe to run twice at once; a function-local static is.
bool curl_is_ready()
{
    // The outcome is kept for the life of the process: after a failed set-up every later
    // new_client fails too, without another try.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

class CurlResponse final : public HttpResponse {
public:
    explicit CurlResponse(std::unique_ptr<CurlExchange> exchange)
        : m_exchange(std::move(exchange))
    {
    }

    int status() const override { return m_exchange->status(); }
    std::expected<std::string, HttpFailure> read_body() override { return m_exchange->read_body(); }

private:
    std::unique_ptr<CurlExchange> m_exchange;
};

class CurlClient final : public HttpClient {
public:
    explicit CurlClient(std::string_view trusted_roots_pem)
        : m_trusted_roots_pem(trusted_roots_pem)
    {
    }

    std::expected<std::unique_ptr<HttpResponse>, HttpFailure> send(const HttpRequest& request) override
    {
        auto exchange = CurlExchange::start(m_trusted_roots_pem, request);
        if (!exchange)
            return std::unexpected(std::move(exchange.error()));
        auto head = (*exchange)->wait_for_head();
        if (!head)
            return std::unexpected(std::move(head.error()));
        // The response now owns the connection with the body possibly still unread; destroying it
        // without reading drops the rest.
        return std::make_unique<CurlResponse>(std::move(*exchange));
    }

private:
    // A view, not a copy: the certificate text must outlive the client, which reads it again for
    // each request.
    std::string_view m_trusted_roots_pem;
};

} // namespace

std::expected<std::unique_ptr<HttpClient>, HttpFailure> CurlTransport::new_client(std::string_view trusted_roots_pem)
{
    if (!curl_is_ready())
        return std::unexpected(HttpFailure { HttpFailureKind::builder, {} });
    return std::make_unique<CurlClient>(trusted_roots_pem);
}

} // namespace mirvo
