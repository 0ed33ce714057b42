/*
 * Gives the HTTP client a blocking byte stream over one TCP socket. Connecting starts Winsock if
 * needed, resolves the host and tries the addresses until one accepts; the stream then owns that
 * socket until it is destroyed. Failures all come back as a bare StreamBroken, with no Winsock
 * error code.
 */
#include "platform/windows/https/winsock_stream.hpp"

#include <algorithm>
#include <climits>
#include <string>

#include <ws2tcpip.h>

#include "platform/c_handle.hpp"

namespace mirvo {

namespace {

// Winsock is set up once for the process and never torn down: clients come and go on any thread.
bool winsock_is_ready()
{
    // The static's initialiser runs once even when threads race here. Its result is kept, so after
    // a failed start every later connect fails too.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

using AddressList = CHandle<addrinfo, freeaddrinfo>;

} // namespace

WinsockStream::WinsockStream(SOCKET socket)
    : m_socket(socket)
{
}

WinsockStream::~WinsockStream() { closesocket(m_socket); }

std::expected<std::unique_ptr<ByteStream>, StreamBroken> WinsockStream::connect(
    std::string_view host, std::uint16_t port)
{
    if (!winsock_is_ready())
        return std::unexpected(StreamBroken {});
    addrinfo hints {};
    // Both IPv4 and IPv6 addresses are wanted.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(std::string(host).c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return std::unexpected(StreamBroken {});
    const AddressList addresses(found);
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        const SOCKET socket = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (socket == INVALID_SOCKET)
            continue;
        // The stream takes the socket before connecting, so a refused address has its socket
        // closed when this round of the loop ends.
        auto stream = std::make_unique<WinsockStream>(socket);
        if (::connect(socket, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0)
            return stream;
    }
    return std::unexpected(StreamBroken {});
}

std::expected<void, StreamBroken> WinsockStream::write(std::span<const std::byte> bytes)
{
    // send may take only part of the bytes, so the rest is offered again until none is left. Its
    // length is an int: of 3221225472 bytes, at most 2147483647 go in the first call.
    while (!bytes.empty()) {
        const int count = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int sent = send(m_socket, reinterpret_cast<const char*>(bytes.data()), count, 0);
        if (sent <= 0)
            return std::unexpected(StreamBroken {});
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return {};
}

std::expected<std::size_t, StreamBroken> WinsockStream::read(std::span<std::byte> into)
{
    const int count = static_cast<int>(std::min<std::size_t>(into.size(), INT_MAX));
    const int got = recv(m_socket, reinterpret_cast<char*>(into.data()), count, 0);
    // Zero is no failure: it is passed on, and means the peer has closed its side, or that `into`
    // was empty.
    if (got < 0)
        return std::unexpected(StreamBroken {});
    return static_cast<std::size_t>(got);
}

} // namespace mirvo
