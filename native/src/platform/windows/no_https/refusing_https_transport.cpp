#include "platform/windows/https_transport.hpp"

namespace mirvo {

namespace {

// Stands in for the Windows HTTPS client until it joins the build: every client it is asked for
// cannot be made, so sign-in and upload fail with the builder kind's text and send nothing.
class RefusingHttpsTransport final : public HttpTransport {
public:
    std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view) override
    {
        return std::unexpected(HttpFailure { .kind = HttpFailureKind::builder, .url = {} });
    }
};

} // namespace

std::unique_ptr<HttpTransport> create_https_transport() { return std::make_unique<RefusingHttpsTransport>(); }

} // namespace mirvo
