/*
 * Puts off loading the HTTPS module until a client is first asked for, then passes the request on
 * to the transport the module made.
 */
#include "platform/linux/https_on_demand.hpp"

#include "platform/linux/modules/module_entries.hpp"

namespace mirvo {

namespace {

class HttpsOnDemand final : public HttpTransport {
public:
    std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view trusted_roots_pem) override
    {
        // The module is tried once only, so after a failed load each later call fails too.
        auto* transport = m_module.made();
        if (!transport)
            return std::unexpected(HttpFailure { HttpFailureKind::builder, {} });
        return transport->new_client(trusted_roots_pem);
    }

private:
    ModuleOnDemand<HttpTransport> m_module { HTTPS_MODULE };
};

} // namespace

std::unique_ptr<HttpTransport> https_on_demand() { return std::make_unique<HttpsOnDemand>(); }

} // namespace mirvo
