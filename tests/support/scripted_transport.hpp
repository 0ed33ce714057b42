#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"

namespace mirvo::test {

// An HTTPS transport that answers every request from a script instead of the network.
struct Script {
    int status = 200;
    bool send_fails = false;
    bool body_fails = false;
    std::string body;
};

class ScriptedResponse final : public HttpResponse {
public:
    explicit ScriptedResponse(const Script& script)
        : m_script(script)
    {
    }
    int status() const override { return m_script.status; }
    std::expected<std::string, HttpFailure> read_body() override
    {
        if (m_script.body_fails)
            return std::unexpected(HttpFailure { HttpFailureKind::decoding, {} });
        return m_script.body;
    }

private:
    const Script& m_script;
};

class ScriptedClient final : public HttpClient {
public:
    explicit ScriptedClient(const Script& script)
        : m_script(script)
    {
    }
    std::expected<std::unique_ptr<HttpResponse>, HttpFailure> send(const HttpRequest& request) override
    {
        if (m_script.send_fails)
            return std::unexpected(HttpFailure { HttpFailureKind::sending, request.url });
        return std::make_unique<ScriptedResponse>(m_script);
    }

private:
    const Script& m_script;
};

class ScriptedTransport final : public HttpTransport {
public:
    explicit ScriptedTransport(const Script& script)
        : m_script(script)
    {
    }
    std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view) override
    {
        return std::make_unique<ScriptedClient>(m_script);
    }

private:
    const Script& m_script;
};

} // namespace mirvo::test
