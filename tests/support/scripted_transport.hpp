#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_client.hpp"

namespace mirvo::test {

// How the scripted service answers one request.
struct Script {
    int status = 200;
    bool send_fails = false; // no answer: a sending failure with the request's address
    bool body_fails = false; // the body breaks off: a decoding failure
    std::string body;
};

// A request as the client was handed it, the body's pieces joined.
struct SentRequest {
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;

    // The first header of that name (compared without case), if any.
    std::optional<std::string> header(std::string_view name) const
    {
        for (const auto& header : headers) {
            if (same_name(header.name, name))
                return header.value;
        }
        return std::nullopt;
    }

    std::size_t header_count(std::string_view name) const
    {
        std::size_t count = 0;
        for (const auto& header : headers)
            count += same_name(header.name, name) ? 1 : 0;
        return count;
    }

private:
    static bool same_name(std::string_view a, std::string_view b)
    {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    }
};

// An HTTPS transport that answers every request from a script instead of the network, and keeps
// every request that went out. It keeps the client's promises: a header value holding a control
// character other than tab fails with the builder kind before anything is sent, and the body is
// told as sent whole before the answer comes. The answer is asked for on the sending thread, so
// a test's answer may wait there, as a service that has not answered yet.
class ScriptedTransport final : public HttpTransport {
public:
    using Answer = std::function<Script(const SentRequest&)>;

    // Answers every request alike.
    explicit ScriptedTransport(Script script)
        : m_answer([script = std::move(script)](const SentRequest&) { return script; })
    {
    }

    explicit ScriptedTransport(Answer answer)
        : m_answer(std::move(answer))
    {
    }

    void answer_with(Answer answer)
    {
        std::lock_guard guard(m_lock);
        m_answer = std::move(answer);
    }

    void answer_with(Script script)
    {
        answer_with([script = std::move(script)](const SentRequest&) { return script; });
    }

    std::vector<SentRequest> requests() const
    {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

    // Clients made so far: each call makes its own.
    std::size_t clients() const
    {
        std::lock_guard guard(m_lock);
        return m_clients;
    }

    std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view) override
    {
        std::lock_guard guard(m_lock);
        ++m_clients;
        return std::make_unique<Client>(*this);
    }

private:
    class Response final : public HttpResponse {
    public:
        explicit Response(Script script)
            : m_script(std::move(script))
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
        Script m_script;
    };

    class Client final : public HttpClient {
    public:
        explicit Client(ScriptedTransport& transport)
            : m_transport(transport)
        {
        }
        std::expected<std::unique_ptr<HttpResponse>, HttpFailure> send(const HttpRequest& request) override
        {
            for (const auto& header : request.headers) {
                for (const unsigned char c : header.value) {
                    if (c != '\t' && (c < 0x20 || c == 0x7f))
                        return std::unexpected(HttpFailure { HttpFailureKind::builder, {} });
                }
            }
            SentRequest sent { request.url, request.headers, {} };
            for (const auto piece : request.body)
                sent.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            if (request.on_body_sent)
                request.on_body_sent(sent.body.size());
            const auto script = m_transport.sent(sent);
            if (script.send_fails)
                return std::unexpected(HttpFailure { HttpFailureKind::sending, request.url });
            return std::make_unique<Response>(script);
        }

    private:
        ScriptedTransport& m_transport;
    };

    Script sent(const SentRequest& request)
    {
        Answer answer;
        {
            std::lock_guard guard(m_lock);
            m_requests.push_back(request);
            answer = m_answer;
        }
        return answer(request);
    }

    mutable std::mutex m_lock;
    Answer m_answer;
    std::vector<SentRequest> m_requests;
    std::size_t m_clients = 0;
};

} // namespace mirvo::test
