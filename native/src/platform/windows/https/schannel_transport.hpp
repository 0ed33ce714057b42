#pragma once

#include "platform/http_client.hpp"

namespace mirvo {

// HTTPS clients on Windows: the portable HTTP/1.1 client over Winsock and Schannel, trusting
// only the given roots (checked by the program before any request byte is written), with the
// Linux client's rules: redirects up to 10, proxies only from the environment, no time-outs.
// WinHTTP is not used: under Wine, closing its request from the certificate callback did not stop
// the request from reaching an untrusted server.
class SchannelTransport final : public HttpTransport {
public:
    std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view trusted_roots_pem) override;
};

} // namespace mirvo
