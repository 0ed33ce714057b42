/*
 * Creates an HTTP client that uses the endpoint's own root certificates, passing failures on
 * unchanged.
 */
#include "service/service_client.hpp"

namespace mirvo {

std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_service_client(
    HttpTransport& transport, const ServiceEndpoint& service)
{
    return transport.new_client(service.trusted_roots_pem);
}

} // namespace mirvo
