#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/http1/byte_stream.hpp"

namespace mirvo::test {

// What one connection of a ScriptedOpener saw and answers.
struct ScriptedConnection {
    std::string host;
    std::uint16_t port = 0;
    std::string secured_for; // the host TLS was asked to check; empty while plain
    std::string written; // every byte the client wrote, the proxy's CONNECT included
    std::string answer; // handed out in small reads, then the end of the stream
    std::size_t answered = 0;
};

// Connections that answer from a script instead of a network: each new connection takes the next
// answer. Reads hand out at most `read_size` bytes, so that every answer arrives in pieces.
// A host in `untrusted` fails TLS, as a rogue server does.
class ScriptedOpener final : public StreamOpener {
public:
    struct Shared {
        std::deque<std::string> answers;
        std::vector<std::shared_ptr<ScriptedConnection>> connections;
        std::vector<std::string> untrusted;
        std::size_t read_size = 7;
    };

    explicit ScriptedOpener(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    std::expected<std::unique_ptr<ByteStream>, StreamBroken> connect(std::string_view host, std::uint16_t port) override
    {
        auto connection = std::make_shared<ScriptedConnection>();
        connection->host = host;
        connection->port = port;
        if (!m_shared->answers.empty()) {
            connection->answer = std::move(m_shared->answers.front());
            m_shared->answers.pop_front();
        }
        m_shared->connections.push_back(connection);
        return std::make_unique<Stream>(connection, m_shared->read_size);
    }

    std::expected<std::unique_ptr<ByteStream>, StreamBroken> secure(
        std::unique_ptr<ByteStream> plain, std::string_view host) override
    {
        if (std::ranges::find(m_shared->untrusted, host) != m_shared->untrusted.end())
            return std::unexpected(StreamBroken {});
        m_shared->connections.back()->secured_for = host;
        return plain;
    }

private:
    class Stream final : public ByteStream {
    public:
        Stream(std::shared_ptr<ScriptedConnection> connection, std::size_t read_size)
            : m_connection(std::move(connection))
            , m_read_size(read_size)
        {
        }

        std::expected<void, StreamBroken> write(std::span<const std::byte> bytes) override
        {
            m_connection->written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return {};
        }

        std::expected<std::size_t, StreamBroken> read(std::span<std::byte> into) override
        {
            auto& connection = *m_connection;
            const auto count = std::min({ into.size(), m_read_size, connection.answer.size() - connection.answered });
            std::copy_n(reinterpret_cast<const std::byte*>(connection.answer.data() + connection.answered), count,
                into.begin());
            connection.answered += count;
            return count;
        }

    private:
        std::shared_ptr<ScriptedConnection> m_connection;
        std::size_t m_read_size;
    };

    std::shared_ptr<Shared> m_shared;
};

} // namespace mirvo::test
