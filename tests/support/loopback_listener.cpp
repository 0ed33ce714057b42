/*
 * Listens on a loopback TCP port and runs a handler on a separate thread for each accepted
 * connection. One thread accepts; the open sockets, the counter and the stopping flags are shared
 * under one lock. Stopping shuts the sockets down to wake blocked threads, then joins the
 * accepting thread before the connection threads.
 */
#include "support/loopback_listener.hpp"

#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirvo::test {

std::expected<std::unique_ptr<LoopbackListener>, std::string> LoopbackListener::start(Handler handler)
{
    // A peer that hangs up while we write must end that connection, not the test process.
    std::signal(SIGPIPE, SIG_IGN);

    const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0)
        return std::unexpected("socket failed");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below writes the chosen port back into `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listening, 64) != 0
        || getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listening);
        return std::unexpected("cannot listen on 127.0.0.1");
    }
    auto listener = std::make_unique<LoopbackListener>(listening, ntohs(address.sin_port), std::move(handler));
    // Started only once the object is complete; the raw pointer stays valid when the unique_ptr is
    // moved to the caller.
    listener->m_accept_thread = std::thread([raw = listener.get()] { raw->accept_connections(); });
    return listener;
}

LoopbackListener::LoopbackListener(int listening_socket, std::uint16_t port, Handler handler)
    : m_listening_socket(listening_socket)
    , m_port(port)
    , m_handler(std::move(handler))
{
}

LoopbackListener::~LoopbackListener() { stop(); }

std::size_t LoopbackListener::connections() const
{
    std::lock_guard guard(m_lock);
    return m_connections;
}

void LoopbackListener::accept_connections()
{
    while (true) {
        const int connection = accept4(m_listening_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // the listening socket was shut down
        }
        std::lock_guard guard(m_lock);
        // `stop` sets the flag and walks the open sockets under this same lock, so a connection is
        // either in the set by then and shut down there, or closed here.
        if (m_stopping) {
            close(connection);
            return;
        }
        ++m_connections;
        m_open_sockets.insert(connection);
        m_connection_threads.emplace_back([this, connection] { serve(connection); });
    }
}

void LoopbackListener::serve(int socket)
{
    m_handler(socket);
    untrack(socket);
    close(socket);
}

void LoopbackListener::track(int socket)
{
    std::lock_guard guard(m_lock);
    // `stop` has already walked the set, so a socket arriving this late is shut down here, or its
    // handler could block and hold up the join.
    if (m_stopping)
        shutdown(socket, SHUT_RDWR);
    m_open_sockets.insert(socket);
}

void LoopbackListener::untrack(int socket)
{
    // Only after this may the socket be closed: `stop` must never shut down a reused number.
    std::lock_guard guard(m_lock);
    m_open_sockets.erase(socket);
}

void LoopbackListener::wait_until_stopping() const
{
    std::unique_lock guard(m_lock);
    m_stopping_changed.wait(guard, [this] { return m_stopping; });
}

void LoopbackListener::stop()
{
    {
        std::lock_guard guard(m_lock);
        if (m_stopped)
            return;
        m_stopped = true;
        m_stopping = true;
        for (const int socket : m_open_sockets)
            shutdown(socket, SHUT_RDWR);
    }
    // Handlers in `wait_until_stopping` sleep on the condition, not on a socket, and must wake
    // before their threads can be joined.
    m_stopping_changed.notify_all();
    // Makes the blocked accept4 fail. The descriptor is closed only after the join, so the
    // accepting thread never uses a reused number.
    shutdown(m_listening_socket, SHUT_RDWR);
    m_accept_thread.join();
    close(m_listening_socket);
    // No thread is added once the accepting thread has ended.
    for (auto& thread : m_connection_threads)
        thread.join();
}

} // namespace mirvo::test
