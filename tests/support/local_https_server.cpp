/*
 * Serves scripted answers over TLS and records each request it reads in full. The listener passes
 * a socket to State::serve, which makes the handshake and then loops: Connection parses a request,
 * the request is recorded and waiting tests are woken, the script picks an answer, and
 * State::answer writes it in the wanted shape. The script, the slow-reading settings and the
 * recorded requests are shared with the test's thread under one lock. The context and the body
 * keeping are set before the listener starts.
 */
#include "support/local_https_server.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "support/loopback_listener.hpp"
#include "support/openssl_handles.hpp"

namespace mirvo::test {

namespace {

// Ignores case, as HTTP field names do; names of different length are never equal. The casts
// matter because std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // For " ab " the first kept character is at 1 and the last at 2, so 2 - 1 + 1 = 2 characters
    // remain.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::expected<OpenSslContext, std::string> server_context(const TestCertificates& certificates)
{
    OpenSslContext context(SSL_CTX_new(TLS_server_method()));
    if (!context || !SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION))
        return std::unexpected("cannot make a TLS context");
    // The BIO reads the string where it lies, without copying, so the certificates must stay alive
    // while it is parsed.
    const OpenSslBio certificate_text(BIO_new_mem_buf(
        certificates.server_certificate_pem.data(), static_cast<int>(certificates.server_certificate_pem.size())));
    const OpenSslBio key_text(
        BIO_new_mem_buf(certificates.server_key_pem.data(), static_cast<int>(certificates.server_key_pem.size())));
    const OpenSslCertificate certificate(PEM_read_bio_X509(certificate_text.get(), nullptr, nullptr, nullptr));
    const OpenSslKey key(PEM_read_bio_PrivateKey(key_text.get(), nullptr, nullptr, nullptr));
    // The certificate goes in first, so that setting the key also checks that the two belong
    // together. The context takes references of its own, so the local handles may be released on
    // return.
    if (!certificate || !key || SSL_CTX_use_certificate(context.get(), certificate.get()) != 1
        || SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
        return std::unexpected("cannot use the server certificate and key");
    return context;
}

// Reading and writing one TLS connection, with what was read but not yet used.
class Connection {
public:
    Connection(SSL* ssl, BodyKeeping bodies, std::optional<SlowReading> slowly)
        : m_ssl(ssl)
        , m_bodies(bodies)
        , m_slowly(std::move(slowly))
    {
    }

    // Gives no value when the connection ends early, or when the request line or a header line is
    // malformed; serve then ends the connection.
    std::optional<RecordedRequest> read_request()
    {
        std::size_t head_end;
        // One read can bring more than the head. The surplus stays in m_pending and is used for
        // the body or for the next request.
        while ((head_end = m_pending.find("\r\n\r\n")) == std::string::npos) {
            if (!read_more())
                return std::nullopt;
        }
        const std::string head = m_pending.substr(0, head_end);
        m_pending.erase(0, head_end + 4);

        RecordedRequest request;
        std::size_t line_end = head.find("\r\n");
        const std::string_view request_line = std::string_view(head).substr(0, line_end);
        const auto first_space = request_line.find(' ');
        const auto second_space = request_line.find(' ', first_space + 1);
        if (first_space == std::string_view::npos || second_space == std::string_view::npos)
            return std::nullopt;
        request.method = request_line.substr(0, first_space);
        // In "POST /api/x HTTP/1.1" the spaces are at 4 and 11, so the target is the 11 - 4 - 1 =
        // 6 characters from 5 on, "/api/x".
        request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
        // The head was cut before its blank line, so the last header has no CR LF after it. find
        // then gives npos, the line runs to the end of the head, and the loop stops after it.
        while (line_end != std::string::npos) {
            const auto start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string_view line = std::string_view(head).substr(start, line_end - start);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos)
                return std::nullopt;
            request.headers.push_back(
                { std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1))) });
        }

        const auto length = request.header("Content-Length");
        // Stays 0 when Content-Length is missing or is not a number, and the request then counts
        // as having no body.
        std::size_t body_size = 0;
        if (length)
            std::from_chars(length->data(), length->data() + length->size(), body_size);
        // Taken as it arrives, so that a discarded body never lies in memory whole.
        while (request.body_size < body_size) {
            if (m_pending.empty() && !read_more())
                return std::nullopt;
            // Never takes more than the body still needs: with 8 of 10 bytes read and 5 pending,
            // it takes 2 and leaves 3 for the next request.
            const auto taken = std::min(body_size - request.body_size, m_pending.size());
            // The time is noted when the first bytes are taken here, which may be right after the
            // head if they came with it.
            if (!request.first_body_byte)
                request.first_body_byte = std::chrono::steady_clock::now();
            if (m_bodies == BodyKeeping::keep)
                request.body.append(m_pending, 0, taken);
            m_pending.erase(0, taken);
            // Counted even when the bytes are discarded, so body_size is the true length while
            // `body` stays empty.
            request.body_size += taken;
            // Told the running total after each piece, on the thread that serves this connection.
            if (m_slowly && m_slowly->watch)
                m_slowly->watch(request.body_size);
        }
        return request;
    }

    bool write(std::string_view bytes)
    {
        // SSL_write takes its length as an int, so each call offers at most 1 MiB. Empty input
        // skips the loop and succeeds, which is what an answer without a body relies on.
        while (!bytes.empty()) {
            const int written
                = SSL_write(m_ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            if (written <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

private:
    bool read_more()
    {
        char chunk[16384];
        // The clamp turns a setting of 0 into 1, since a read of no bytes could make no progress,
        // and keeps large settings within the chunk.
        const auto wanted
            = m_slowly ? std::clamp<std::size_t>(m_slowly->bytes_per_read, 1, sizeof chunk) : sizeof chunk;
        const int count = SSL_read(m_ssl, chunk, static_cast<int>(wanted));
        if (count <= 0)
            return false;
        m_pending.append(chunk, static_cast<std::size_t>(count));
        // The pause follows every successful read, so the head is slowed down as well as the body.
        if (m_slowly)
            std::this_thread::sleep_for(m_slowly->pause);
        return true;
    }

    SSL* m_ssl;
    BodyKeeping m_bodies;
    std::optional<SlowReading> m_slowly;
    // Bytes received but not yet consumed; it carries over from one request to the next on the
    // same connection.
    std::string m_pending;
};

} // namespace

struct LocalHttpsServer::State {
    OpenSslContext context;
    std::unique_ptr<LoopbackListener> listener;

    // Guards script, slowly and requests. It is not recursive, so nothing that takes it may be
    // called while it is held.
    mutable std::mutex lock;
    mutable std::condition_variable requests_changed;
    Script script;
    BodyKeeping bodies = BodyKeeping::keep;
    std::optional<SlowReading> slowly;
    std::vector<RecordedRequest> requests;

    void serve(int socket);
    // False when the connection must end after this answer.
    bool answer(Connection& connection, const ScriptedAnswer& answer);
};

void LocalHttpsServer::State::serve(int socket)
{
    std::optional<SlowReading> reading;
    {
        std::lock_guard guard(lock);
        // Copied once per connection, so a later read_slowly affects new connections and not this
        // one.
        reading = slowly;
    }
    if (reading) {
        // A fixed size also keeps the kernel from growing the buffer as the body streams in.
        const int receive_buffer = 64 * 1024;
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        // A total of 0 tells the watcher that a connection has come in, before the handshake and
        // any body byte.
        if (reading->watch)
            reading->watch(0);
    }
    const OpenSslConnection ssl(SSL_new(context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), socket) != 1 || SSL_accept(ssl.get()) != 1) {
        // OpenSSL keeps its errors in a queue per thread; emptying it keeps this failure from
        // being taken for that of a later call.
        ERR_clear_error();
        return;
    }
    Connection connection(ssl.get(), bodies, std::move(reading));
    // Several requests may use one connection. The loop ends when no further request can be read
    // or when an answer closes the connection.
    while (auto request = connection.read_request()) {
        Script current;
        {
            std::lock_guard guard(lock);
            requests.push_back(*request);
            // The script is copied and then called without the lock, because it may itself call
            // requests(), which takes the lock; the one made by redirecting() does. The request is
            // recorded first, so the script finds it already counted.
            current = script;
        }
        requests_changed.notify_all();
        const ScriptedAnswer scripted = current ? current(*request) : ScriptedAnswer::json(404, "Not Found", "{}");
        if (!answer(connection, scripted))
            break;
    }
    ERR_clear_error();
}

bool LocalHttpsServer::State::answer(Connection& connection, const ScriptedAnswer& answer)
{
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
    bool has_length = false;
    bool closes = false;
    for (const auto& header : answer.headers) {
        head += header.name + ": " + header.value + "\r\n";
        // A script that gives its own Content-Length keeps it, even if it does not match the body.
        has_length = has_length || same_name(header.name, "Content-Length");
        closes = closes || (same_name(header.name, "Connection") && same_name(header.value, "close"));
    }
    // For until_close the length is left out, so the end of the connection is what marks the end
    // of the body.
    if (!has_length && answer.shape != AnswerShape::until_close)
        head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    head += "\r\n";
    // Rounded down: of a body of 5 bytes, 2 are sent. The length in the head still speaks of the
    // whole body, so the client can tell that some is missing.
    const std::string_view half_body = std::string_view(answer.body).substr(0, answer.body.size() / 2);

    switch (answer.shape) {
    case AnswerShape::whole:
        // The connection is kept for another request if both writes succeeded and the script did
        // not send "Connection: close".
        return connection.write(head) && connection.write(answer.body) && !closes;
    case AnswerShape::until_close:
        connection.write(head);
        connection.write(answer.body);
        return false;
    case AnswerShape::cut_in_body:
        connection.write(head);
        connection.write(half_body);
        return false;
    case AnswerShape::head_then_silence:
        connection.write(head);
        connection.write(half_body);
        // Holds the connection open after half the body, so the client waits until its own time
        // limit or until the server is stopped.
        listener->wait_until_stopping();
        return false;
    case AnswerShape::silence:
        // The request has been read and recorded by now, but not even a status line goes back.
        listener->wait_until_stopping();
        return false;
    }
    std::unreachable();
}

// With repeated headers the first one counts; header_count tells whether there were more.
std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    const auto found
        = std::ranges::find_if(headers, [&](const HeaderField& field) { return same_name(field.name, name); });
    if (found == headers.end())
        return std::nullopt;
    return found->value;
}

std::size_t RecordedRequest::header_count(std::string_view name) const
{
    return static_cast<std::size_t>(
        std::ranges::count_if(headers, [&](const HeaderField& field) { return same_name(field.name, name); }));
}

ScriptedAnswer ScriptedAnswer::json(int status, std::string reason, std::string body)
{
    return { status, std::move(reason), { { "Content-Type", "application/json" } }, std::move(body),
        AnswerShape::whole };
}

ScriptedAnswer ScriptedAnswer::redirect(int status, std::string reason, std::string location)
{
    // The empty body makes the answer carry "Content-Length: 0", so the connection can serve the
    // request that follows the redirect.
    return { status, std::move(reason), { { "Location", std::move(location) } }, {}, AnswerShape::whole };
}

ScriptedAnswer ScriptedAnswer::never()
{
    ScriptedAnswer answer;
    answer.shape = AnswerShape::silence;
    return answer;
}

std::expected<std::unique_ptr<LocalHttpsServer>, std::string> LocalHttpsServer::start(
    const TestCertificates& certificates, Script script, BodyKeeping bodies)
{
    auto context = server_context(certificates);
    if (!context)
        return std::unexpected(context.error());
    auto state = std::make_unique<State>();
    state->context = std::move(*context);
    state->script = std::move(script);
    state->bodies = bodies;
    // The callback holds a plain pointer to the State. That object stays at its address on the
    // heap when its owner is moved into the server below.
    auto listener = LoopbackListener::start([raw = state.get()](int socket) { raw->serve(socket); });
    if (!listener)
        return std::unexpected(listener.error());
    state->listener = std::move(*listener);
    return std::make_unique<LocalHttpsServer>(std::move(state));
}

LocalHttpsServer::Script LocalHttpsServer::always(ScriptedAnswer answer)
{
    return [answer = std::move(answer)](const RecordedRequest&) { return answer; };
}

LocalHttpsServer::Script LocalHttpsServer::redirecting(std::size_t hops)
{
    // Counts from the requests recorded when the script was made, so earlier ones do not matter.
    // With 2 hops, the first request sees 1 and goes to /api/hop/1, the second sees 2 and goes to
    // /api/hop/2, and the third sees 3 and gets 200. The script keeps `this`, so it must not be
    // used after the server is gone.
    return [this, hops, before = requests().size()](const RecordedRequest&) {
        const auto seen = requests().size() - before;
        if (seen <= hops)
            return ScriptedAnswer::redirect(308, "Permanent Redirect", "/api/hop/" + std::to_string(seen));
        return ScriptedAnswer::json(200, "OK", "{}");
    };
}

LocalHttpsServer::LocalHttpsServer(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// Stops the listener while the State its callback points to still exists; the members are
// destroyed after this.
LocalHttpsServer::~LocalHttpsServer() { stop(); }

std::uint16_t LocalHttpsServer::port() const { return m_state->listener->port(); }

std::string LocalHttpsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port()); }

void LocalHttpsServer::set_script(Script script)
{
    // A request whose script was already copied is still answered by the old one; the next request
    // gets the new one.
    std::lock_guard guard(m_state->lock);
    m_state->script = std::move(script);
}

void LocalHttpsServer::read_slowly(SlowReading reading)
{
    std::lock_guard guard(m_state->lock);
    m_state->slowly = std::move(reading);
}

// Returns a copy made under the lock, so the caller can go through it while more requests arrive.
std::vector<RecordedRequest> LocalHttpsServer::requests() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->requests;
}

std::size_t LocalHttpsServer::connections() const { return m_state->listener->connections(); }

bool LocalHttpsServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(m_state->lock);
    // `count` is the total since the start, not the number of new requests: after 2 earlier ones,
    // wait for 3 to see the next. Returns at once if they are already there, and false if the
    // limit passes first.
    return m_state->requests_changed.wait_for(guard, limit, [&] { return m_state->requests.size() >= count; });
}

void LocalHttpsServer::stop() { m_state->listener->stop(); }

} // namespace mirvo::test
