/*
 * Puts together an HTTP client that trusts only the roots it is given. The PEM text is parsed once
 * into a root store, and an opener holding that store goes to Http1Client with the process
 * environment. The opener supplies connections in two steps: plain TCP first, then TLS over that
 * same stream.
 */
#include "platform/windows/https/schannel_transport.hpp"

#include "platform/windows/https/winsock_stream.hpp"

#include "platform/http1/http1_client.hpp"
#include "platform/windows/https/root_store.hpp"
#include "platform/windows/https/schannel_stream.hpp"

namespace mirvo {

namespace {

class SchannelOpener final : public StreamOpener {
public:
    explicit SchannelOpener(std::shared_ptr<const RootStore> roots)
        : m_roots(std::move(roots))
    {
    }

    std::expected<std::unique_ptr<ByteStream>, StreamBroken> connect(std::string_view host, std::uint16_t port) override
    {
        return WinsockStream::connect(host, port);
    }

    std::expected<std::unique_ptr<ByteStream>, StreamBroken> secure(
        std::unique_ptr<ByteStream> plain, std::string_view host) override
    {
        return SchannelStream::secure(std::move(plain), host, *m_roots);
    }

private:
    std::shared_ptr<const RootStore> m_roots;
};

} // namespace

std::expected<std::unique_ptr<HttpClient>, HttpFailure> SchannelTransport::new_client(
    std::string_view trusted_roots_pem)
{
    // Roots that cannot be parsed end here as a builder failure, before any opener or connection
    // exists.
    auto roots = RootStore::from_pem(trusted_roots_pem);
    if (!roots)
        return std::unexpected(HttpFailure { HttpFailureKind::builder, {} });
    return std::make_unique<Http1Client>(std::make_unique<SchannelOpener>(std::move(*roots)), process_environment());
}

} // namespace mirvo
