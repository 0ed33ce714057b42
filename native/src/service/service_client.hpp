#pragma once

#include <expected>
#include <memory>

#include "platform/http_client.hpp"
#include "service/service_endpoint.hpp"

namespace mirvo {

// A fresh client for one call to the service, trusting the endpoint's roots. Each call makes
// its own and drops it at its end: no connection, cookie or cache outlives the call.
std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_service_client(
    HttpTransport& transport, const ServiceEndpoint& service);

} // namespace mirvo
