#include "service/login.hpp"

#include <nlohmann/json.hpp>

#include "platform/json_reader.hpp"
#include "service/service_client.hpp"
#include "service/service_url.hpp"

namespace mirvo {

namespace {

// {"email":…,"password":…}: compact, members in this order, UTF-8 left as it is.
std::string sign_in_body(std::string_view email, std::string_view password)
{
    nlohmann::ordered_json body;
    body["email"] = email;
    body["password"] = password;
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::expected<void, LoginFailure> login(AccessToken& token, HttpTransport& transport, const ServiceEndpoint& service,
    std::string_view email, std::string_view password)
{
    auto client = new_service_client(transport, service);
    if (!client)
        return std::unexpected(NotSent { std::move(client.error()) });

    const std::string body = sign_in_body(email, password);
    HttpRequest request {
        .url = service_url(service, SIGN_IN_PATH),
        .headers = { { "Content-Type", "application/json" } },
        .body = { std::as_bytes(std::span(body)) },
    };
    auto response = (*client)->send(request);
    if (!response)
        return std::unexpected(NotSent { std::move(response.error()) });

    // The status is not looked at: only a string member "token" in a JSON object counts.
    auto answer = (*response)->read_body();
    if (!answer)
        return std::unexpected(UnreadableAnswer { std::move(answer.error()) });
    const auto value = read_json(*answer);
    if (value.is_discarded())
        return std::unexpected(UnreadableAnswer { { HttpFailureKind::decoding, request.url } });
    const auto member = value.find("token"); // end() for anything but an object
    if (member == value.end() || !member->is_string())
        return std::unexpected(NoToken {});

    token.replace(member->get<std::string>(), email);
    return {};
}

} // namespace mirvo
