#pragma once

#include <expected>
#include <memory>

#include "platform/http1/byte_stream.hpp"
#include "platform/http1/https_address.hpp"
#include "platform/http1/proxy_choice.hpp"
#include "platform/http_client.hpp"

namespace mirvo {

// The process's own environment, where the proxy variables are read.
EnvironmentLookup process_environment();

// An HTTPS client that speaks HTTP/1.1 itself over the connections an opener makes, with the
// Linux client's rules: the same request bytes, redirects (at most 10; 301, 302 and 303 turn a
// POST into a GET; 307 and 308 send the body again; Authorization only to the first host and
// port), a proxy from the environment reached with CONNECT, no time-outs, and the same failure
// kinds. Each hop has a connection of its own.
class Http1Client final : public HttpClient {
public:
    Http1Client(std::unique_ptr<StreamOpener> opener, EnvironmentLookup environment);

    std::expected<std::unique_ptr<HttpResponse>, HttpFailure> send(const HttpRequest& request) override;

private:
    // A connection to the address's server, through the proxy if one is set, with TLS checked.
    std::expected<std::unique_ptr<ByteStream>, StreamBroken> open(const HttpsAddress& address);

    std::unique_ptr<StreamOpener> m_opener;
    EnvironmentLookup m_environment;
};

} // namespace mirvo
