#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"
#include "service/access_token.hpp"
#include "service/service_endpoint.hpp"
#include "service/service_failure.hpp"

namespace mirvo {

// The `login` command: trades the e-mail address and password for an access token at the
// sign-in endpoint and keeps it in `token`, with the account of the e-mail address. Runs as a
// task; the token lock is taken only to store the new token. The password goes into the
// request body and nowhere else.
std::expected<void, LoginFailure> login(AccessToken& token, HttpTransport& transport, const ServiceEndpoint& service,
    std::string_view email, std::string_view password);

} // namespace mirvo
