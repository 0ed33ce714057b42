#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <winsock2.h>

#include <windows.h>

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include "platform/http1/byte_stream.hpp"
#include "platform/windows/https/root_store.hpp"

namespace mirvo {

// An SSPI credentials handle, freed with the object.
class Credentials {
public:
    // Client credentials for TLS 1.2 and 1.3 that leave the server's certificate to the program.
    static std::expected<std::unique_ptr<Credentials>, StreamBroken> acquire();
    Credentials() = default; // use `acquire`
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials();

    CredHandle* handle() { return &m_handle; }

private:
    CredHandle m_handle {};
    bool m_held = false;
};

// A Schannel security context, deleted with the object.
class SecurityContext {
public:
    SecurityContext() = default;
    SecurityContext(const SecurityContext&) = delete;
    SecurityContext& operator=(const SecurityContext&) = delete;
    ~SecurityContext();

    // Null until the first handshake step has made the context.
    CtxtHandle* handle() { return m_held ? &m_handle : nullptr; }
    CtxtHandle* to_fill() { return &m_handle; }
    void mark_held() { m_held = true; }

private:
    CtxtHandle m_handle {};
    bool m_held = false;
};

// TLS over a plain connection with Schannel. `secure` completes the handshake and checks the
// server's chain against the built-in roots and its name before it returns: no byte of a request
// can reach a server that fails the check.
class SchannelStream final : public ByteStream {
public:
    static std::expected<std::unique_ptr<ByteStream>, StreamBroken> secure(
        std::unique_ptr<ByteStream> plain, std::string_view host, const RootStore& roots);

    SchannelStream(std::unique_ptr<ByteStream> plain, std::unique_ptr<Credentials> credentials); // use `secure`

    std::expected<void, StreamBroken> write(std::span<const std::byte> bytes) override;
    std::expected<std::size_t, StreamBroken> read(std::span<std::byte> into) override;

private:
    // Where a handshake starts: with the client's hello, or from records the server sent (a
    // TLS 1.3 ticket after the handshake) already in `m_received`.
    enum class Handshake { hello, from_received };
    std::expected<void, StreamBroken> handshake(const std::wstring& host, Handshake start);
    std::expected<void, StreamBroken> read_more();
    std::expected<void, StreamBroken> send_token(SecBuffer& token);
    bool peer_is_trusted(const std::wstring& host, const RootStore& roots);

    std::unique_ptr<ByteStream> m_plain;
    std::unique_ptr<Credentials> m_credentials;
    SecurityContext m_context;
    SecPkgContext_StreamSizes m_sizes {};
    std::vector<char> m_received; // encrypted bytes not yet decrypted
    std::vector<char> m_plain_text; // decrypted bytes not yet read
    std::size_t m_plain_read = 0;
    bool m_ended = false; // the server closed the TLS session
};

} // namespace mirvo
