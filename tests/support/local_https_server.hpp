#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_certificates.hpp"

namespace mirvo::test {

struct HeaderField {
    std::string name;
    std::string value;
};

// A request as it arrived, for assertions on the exact bytes.
struct RecordedRequest {
    std::string method;
    std::string target; // "/api/auth/login"
    std::vector<HeaderField> headers; // in the order received, names as sent
    std::string body; // raw bytes, as many as Content-Length said (empty when discarded)
    std::size_t body_size = 0; // bytes of body received, kept or not
    // When the first bytes of the body were read (a benchmark's time to the first byte).
    std::optional<std::chrono::steady_clock::time_point> first_body_byte;

    // The first header of that name (compared without case).
    std::optional<std::string> header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
};

enum class AnswerShape {
    whole, // head and body; the connection then waits for the next request
    cut_in_body, // head and half the body, then the connection is closed
    head_then_silence, // head and half the body, then nothing until the server stops
    silence, // no answer at all until the server stops
    until_close, // head without Content-Length and the body, which the closed connection ends
};

// Whether request bodies are kept for assertions, or read and dropped (a benchmark's uploads of
// hundreds of megabytes).
enum class BodyKeeping { keep, discard };

// Reading request bodies as a service at the end of a slow line does: at most `bytes_per_read`
// at a time with a pause after each, and into a small receive buffer, so that the client can
// have little more than one send buffer's worth ahead of what was read. `watch` is called on the
// connection's thread before the TLS handshake (with 0) and after each read of body bytes (with
// the body's bytes read so far).
struct SlowReading {
    std::size_t bytes_per_read = 16384;
    std::chrono::milliseconds pause { 1 };
    std::function<void(std::size_t body_bytes_read)> watch;
};

struct ScriptedAnswer {
    int status = 200;
    std::string reason = "OK";
    std::vector<HeaderField> headers; // sent in this order; Content-Length added unless given
    std::string body;
    AnswerShape shape = AnswerShape::whole;

    static ScriptedAnswer json(int status, std::string reason, std::string body);
    static ScriptedAnswer redirect(int status, std::string reason, std::string location);
    static ScriptedAnswer never();
};

// A real HTTPS server on 127.0.0.1 for tests: TLS (1.2 or later) with a test authority's
// certificate, scripted answers, and a record of every request. Each connection is served on a
// thread of its own, so an answer that never comes holds up nothing else; `stop` (or the
// destructor) closes every connection.
class LocalHttpsServer {
public:
    using Script = std::function<ScriptedAnswer(const RecordedRequest&)>;

    static std::expected<std::unique_ptr<LocalHttpsServer>, std::string> start(
        const TestCertificates& certificates, Script script, BodyKeeping bodies = BodyKeeping::keep);
    // A script that gives every request the same answer.
    static Script always(ScriptedAnswer answer);
    // A script for this server that sends each of the next `hops` requests on to /api/hop/<n>
    // (308, n counting from 1) and answers the one after with 200 and "{}".
    Script redirecting(std::size_t hops);

    ~LocalHttpsServer();

    std::uint16_t port() const;
    std::string origin() const; // "https://127.0.0.1:<port>"

    void set_script(Script script);
    // For the connections accepted from now on.
    void read_slowly(SlowReading reading);
    std::vector<RecordedRequest> requests() const;
    // Accepted TCP connections, including those whose TLS handshake failed.
    std::size_t connections() const;
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;

    void stop();

    struct State;
    explicit LocalHttpsServer(std::unique_ptr<State> state); // use `start`

private:
    std::unique_ptr<State> m_state;
};

} // namespace mirvo::test
