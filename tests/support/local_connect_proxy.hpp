#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_listener.hpp"

namespace mirvo::test {

// A tiny HTTP proxy on 127.0.0.1 that only tunnels (CONNECT) to 127.0.0.1 or localhost, and
// records every tunnel it was asked for.
class LocalConnectProxy {
public:
    static std::expected<std::unique_ptr<LocalConnectProxy>, std::string> start();
    ~LocalConnectProxy();

    std::string address() const; // "http://127.0.0.1:<port>"
    // The CONNECT targets in the order asked ("127.0.0.1:4443").
    std::vector<std::string> tunnels() const;
    void stop();

    LocalConnectProxy() = default; // use `start`

private:
    void serve(int client);
    void relay(int client, int server);

    std::unique_ptr<LoopbackListener> m_listener;
    mutable std::mutex m_lock;
    std::vector<std::string> m_tunnels;
};

} // namespace mirvo::test
