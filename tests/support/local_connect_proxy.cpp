/*
 * Accepts loopback connections, reads one CONNECT request from each, and then copies bytes both
 * ways between the client and the target. The listener hands each client socket to serve, which
 * notes the target, connects to it and enters relay until one side ends. The list of targets is
 * shared with the test's thread and guarded by a lock.
 */
#include "support/local_connect_proxy.hpp"

#include <charconv>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirvo::test {

namespace {

// send may take just part of the bytes, so it repeats with the remainder. MSG_NOSIGNAL makes a
// closed peer a failed call instead of a SIGPIPE that would end the test program.
bool send_all(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The port of a loopback target ("127.0.0.1:443", "localhost:443"); 0 for any other host.
std::uint16_t loopback_port(std::string_view target)
{
    const auto colon = target.rfind(':');
    if (colon == std::string_view::npos)
        return 0;
    const auto host = target.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost")
        return 0;
    std::uint16_t port = 0;
    // If the text is no number or does not fit 16 bits, as in "localhost:70000", from_chars leaves
    // the port at 0, which the caller treats as a refusal.
    std::from_chars(target.data() + colon + 1, target.data() + target.size(), port);
    return port;
}

// The caller owns the returned descriptor and must close it; -1 means there is none.
int connect_to_loopback(std::uint16_t port)
{
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(server);
        return -1;
    }
    return server;
}

} // namespace

std::expected<std::unique_ptr<LocalConnectProxy>, std::string> LocalConnectProxy::start()
{
    auto proxy = std::make_unique<LocalConnectProxy>();
    // The callback keeps a plain pointer to the proxy, which stays valid when the unique_ptr is
    // moved out, because the object itself does not move.
    auto listener = LoopbackListener::start([raw = proxy.get()](int client) { raw->serve(client); });
    if (!listener)
        return std::unexpected(listener.error());
    proxy->m_listener = std::move(*listener);
    return proxy;
}

LocalConnectProxy::~LocalConnectProxy() { stop(); }

std::string LocalConnectProxy::address() const { return "http://127.0.0.1:" + std::to_string(m_listener->port()); }

std::vector<std::string> LocalConnectProxy::tunnels() const
{
    std::lock_guard guard(m_lock);
    return m_tunnels;
}

void LocalConnectProxy::stop() { m_listener->stop(); }

void LocalConnectProxy::serve(int client)
{
    std::string head;
    char byte;
    // Byte by byte, so that nothing of the tunnelled stream is read along with the head.
    while (!head.ends_with("\r\n\r\n")) {
        if (recv(client, &byte, 1, 0) != 1)
            return;
        head += byte;
    }
    const std::string_view request = head;
    if (!request.starts_with("CONNECT ")) {
        send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const auto target = request.substr(8, request.find(' ', 8) - 8);
    {
        std::lock_guard guard(m_lock);
        // Noted before the target is judged, so a refused one appears in tunnels() too.
        m_tunnels.emplace_back(target);
    }
    const auto port = loopback_port(target);
    const int server = port ? connect_to_loopback(port) : -1;
    if (server < 0) {
        send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    m_listener->track(server);
    if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n"))
        relay(client, server);
    // Untracked before closing, since the number of a closed descriptor may be given to another
    // socket.
    m_listener->untrack(server);
    close(server);
}

void LocalConnectProxy::relay(int client, int server)
{
    pollfd ends[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
    char buffer[16384];
    // There is no time limit: the loop ends when a socket is closed or shut down, or when an error
    // occurs.
    while (poll(ends, 2, -1) > 0) {
        for (int side = 0; side < 2; ++side) {
            // Any event leads to recv, hang-ups and errors included, so those show up as a count
            // of 0 or less and end the tunnel.
            if (!ends[side].revents)
                continue;
            const auto count = recv(ends[side].fd, buffer, sizeof buffer, 0);
            if (count <= 0 || !send_all(ends[1 - side].fd, std::string_view(buffer, static_cast<std::size_t>(count))))
                return;
        }
    }
}

} // namespace mirvo::test
