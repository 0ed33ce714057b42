#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

namespace mirvo {

// The connection broke, could not be made, or its peer could not be trusted; the HTTP/1.1 client
// needs no more than that to say which of its failure kinds it was.
struct StreamBroken { };

// A connection as the HTTP/1.1 client uses it: bytes out, bytes in, blocking, no time-outs.
class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Hands every byte to the connection, or fails.
    virtual std::expected<void, StreamBroken> write(std::span<const std::byte> bytes) = 0;
    // Waits for at least one byte and gives what has arrived, up to the span's size; 0 once the
    // peer has ended the stream.
    virtual std::expected<std::size_t, StreamBroken> read(std::span<std::byte> into) = 0;
};

// Opens the connections of one client; the OS's sockets and TLS serve it.
class StreamOpener {
public:
    virtual ~StreamOpener() = default;

    // A TCP connection to the host (a name or an address) and port.
    virtual std::expected<std::unique_ptr<ByteStream>, StreamBroken> connect(std::string_view host, std::uint16_t port)
        = 0;
    // TLS over an open connection. Returns only once the server's chain ends in a trusted root and
    // its certificate names `host`, so that nothing is written to an untrusted peer.
    virtual std::expected<std::unique_ptr<ByteStream>, StreamBroken> secure(
        std::unique_ptr<ByteStream> plain, std::string_view host)
        = 0;
};

} // namespace mirvo
