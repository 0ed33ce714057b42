#pragma once

#include <memory>
#include <mutex>

#include "platform/http_client.hpp"

namespace mirvo {

// The transport of the HTTPS module, loaded when the first client is asked for, so that
// libcurl, OpenSSL and their libraries cost nothing before the program talks to the service.
class HttpsOnDemand final : public HttpTransport {
public:
    std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view trusted_roots_pem) override;

private:
    std::once_flag m_loading;
    std::unique_ptr<HttpTransport> m_loaded; // null when the module cannot be loaded
};

} // namespace mirvo
