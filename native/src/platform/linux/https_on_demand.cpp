#include "platform/linux/https_on_demand.hpp"

#include "platform/curl/https_module.hpp"
#include "platform/linux/program_module.hpp"

namespace mirvo {

std::expected<std::unique_ptr<HttpClient>, HttpFailure> HttpsOnDemand::new_client(std::string_view trusted_roots_pem)
{
    std::call_once(m_loading,
        [this] { m_loaded = make_from_program_module<HttpTransport>(HTTPS_MODULE_FILE, HTTPS_MODULE_ENTRY); });
    if (!m_loaded)
        return std::unexpected(HttpFailure { HttpFailureKind::builder, {} });
    return m_loaded->new_client(trusted_roots_pem);
}

} // namespace mirvo
