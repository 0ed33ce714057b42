#pragma once

#include <memory>
#include <mutex>

#include "platform/http_client.hpp"

namespace mirvo {

// The transport of the HTTPS module, loaded when the first client is asked for. The module is
// looked for beside the program (the build tree), then in the program's library folder
// (installed, or unpacked anywhere). Once loaded it stays for the life of the process: clients
// and answers made by it may outlive any one caller.
class HttpsOnDemand final : public HttpTransport {
public:
    std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view trusted_roots_pem) override;

private:
    std::once_flag m_loading;
    std::unique_ptr<HttpTransport> m_loaded; // null when the module cannot be loaded
};

} // namespace mirvo
