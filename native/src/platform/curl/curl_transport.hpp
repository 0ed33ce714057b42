#pragma once

#include "platform/http_client.hpp"

namespace mirvo {

// HTTPS clients on libcurl with OpenSSL: HTTP/1.1 over TLS 1.2 or later, the given roots only,
// host names checked, redirects followed up to 10, no time-outs, proxies only from the
// environment (https_proxy, HTTPS_PROXY, ALL_PROXY, NO_PROXY), no cookies, no compression.
class CurlTransport final : public HttpTransport {
public:
    std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view trusted_roots_pem) override;
};

} // namespace mirvo
