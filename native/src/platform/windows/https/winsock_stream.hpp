#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include <winsock2.h>

#include "platform/http1/byte_stream.hpp"

namespace mirvo {

// A blocking TCP connection on Winsock, closed with the object. No time-outs: a peer that never
// answers keeps a read waiting for as long as the connection lives.
class WinsockStream final : public ByteStream {
public:
    // Tries each address the host resolves to, in order.
    static std::expected<std::unique_ptr<ByteStream>, StreamBroken> connect(std::string_view host, std::uint16_t port);

    explicit WinsockStream(SOCKET socket); // use `connect`
    WinsockStream(const WinsockStream&) = delete;
    WinsockStream& operator=(const WinsockStream&) = delete;
    ~WinsockStream() override;

    std::expected<void, StreamBroken> write(std::span<const std::byte> bytes) override;
    std::expected<std::size_t, StreamBroken> read(std::span<std::byte> into) override;

private:
    SOCKET m_socket;
};

} // namespace mirvo
