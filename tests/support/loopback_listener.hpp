#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mirvo::test {

// Accepts TCP connections on 127.0.0.1 at a port the system picks and serves each one on a
// thread of its own, so that a connection held open never holds up the others.
class LoopbackListener {
public:
    // Runs on the connection's thread; the listener closes the socket when it returns.
    using Handler = std::function<void(int socket)>;

    static std::expected<std::unique_ptr<LoopbackListener>, std::string> start(Handler handler);
    ~LoopbackListener();

    std::uint16_t port() const { return m_port; }
    std::size_t connections() const;

    // Wakes every connection (its socket is shut down), then waits for all threads. Idempotent.
    void stop();
    // For a handler that holds its connection open: returns once `stop` has begun.
    void wait_until_stopping() const;

    // A further socket a handler opened (a proxy's way onward): `stop` shuts it down too.
    void track(int socket);
    void untrack(int socket);

    // Use `start`.
    LoopbackListener(int listening_socket, std::uint16_t port, Handler handler);

private:
    void accept_connections();
    void serve(int socket);

    const int m_listening_socket;
    const std::uint16_t m_port;
    const Handler m_handler;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_stopping_changed;
    bool m_stopping = false;
    bool m_stopped = false;
    std::size_t m_connections = 0;
    std::set<int> m_open_sockets;
    std::vector<std::thread> m_connection_threads;
    std::thread m_accept_thread;
};

} // namespace mirvo::test
