/*
 * Sends a POST and follows its redirects, with a new connection for each hop. The address and
 * headers are checked before anything is opened; each hop then connects, writes its head and,
 * while still a POST, the body, and reads up to the final head. The last answer is handed over
 * with its connection and parser, and its body is read only when the caller asks. The failure kind
 * tells the stage: builder before connecting, sending up to the final head, redirect for one that
 * cannot be followed, decoding within the body.
 */
#include "platform/http1/http1_client.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/http1/answer_parser.hpp"
#include "platform/http1/header_rules.hpp"
#include "platform/http1/request_head.hpp"

namespace mirvo {

namespace {

constexpr int max_redirects = 10;
// How much of the body goes to the connection between two progress counts.
constexpr std::size_t write_step = 64 * 1024;
constexpr std::size_t read_step = 16 * 1024;

std::expected<void, StreamBroken> write_text(ByteStream& stream, std::string_view text)
{
    return stream.write(std::as_bytes(std::span(text)));
}

// Feeds the parser from the stream until it has the final head (or, with `Until::end`, the
// whole answer).
enum class Until { head, end };

// A read may bring body bytes along with the head. They stay in the parser, so the body has to be
// read on with the same parser.
std::expected<void, StreamBroken> read_answer(ByteStream& stream, AnswerParser& parser, Until until)
{
    std::array<char, read_step> buffer;
    // Tested before each read: if the answer is already whole, another blocking read could wait
    // for bytes that never come.
    while (until == Until::head ? !parser.head_received() : !parser.complete()) {
        const auto got = stream.read(std::as_writable_bytes(std::span(buffer)));
        if (!got)
            return std::unexpected(got.error());
        // The stream's end is good news only for a body without a declared length; anywhere else
        // the answer was cut short.
        if (*got == 0)
            return parser.end_of_stream() ? std::expected<void, StreamBroken> {} : std::unexpected(StreamBroken {});
        if (!parser.feed(std::span(buffer.data(), *got)))
            return std::unexpected(StreamBroken {});
    }
    return {};
}

std::expected<void, StreamBroken> write_body(ByteStream& stream, const HttpRequest& request)
{
    std::uint64_t sent = 0;
    // Reported even for an empty body, and again on every hop that resends it, so the count a
    // caller sees can fall back to 0.
    if (request.on_body_sent)
        request.on_body_sent(0);
    for (const auto& piece : request.body) {
        // The count runs on across pieces. A single piece of 102400 bytes is written in two steps
        // and reports 65536, then 102400. An empty piece writes and reports nothing.
        for (std::size_t at = 0; at < piece.size(); at += write_step) {
            const auto part = piece.subspan(at, std::min(write_step, piece.size() - at));
            if (auto written = stream.write(part); !written)
                return written;
            sent += part.size();
            if (request.on_body_sent)
                request.on_body_sent(sent);
        }
    }
    return {};
}

// Adds up the same pieces write_body() sends, so the size given to request_head() agrees with the
// bytes that follow it.
std::uint64_t body_size(const HttpRequest& request)
{
    std::uint64_t size = 0;
    for (const auto& piece : request.body)
        size += piece.size();
    return size;
}

// Compares the port in effect, not whether it was written, so "host" and "host:443" are one
// server.
bool same_server(const HttpsAddress& a, const HttpsAddress& b)
{
    return same_header_name(a.host, b.host) && a.port == b.port;
}

// The request's headers for a hop: credentials go only to the server first asked.
std::vector<HttpHeader> headers_for(const HttpRequest& request, const HttpsAddress& first, const HttpsAddress& hop)
{
    std::vector<HttpHeader> headers = request.headers;
    // Measured against the first server rather than the previous hop, so a redirect back to the
    // first one carries the credentials again.
    if (!same_server(first, hop))
        std::erase_if(headers, [](const HttpHeader& header) {
            return same_header_name(header.name, "Authorization") || same_header_name(header.name, "Cookie");
        });
    return headers;
}

// Owns the connection because part of the body may still be unread on it; status() needs no
// reading, as the head is already in.
class Http1Response final : public HttpResponse {
public:
    Http1Response(std::unique_ptr<ByteStream> stream, AnswerParser parser)
        : m_stream(std::move(stream))
        , m_parser(std::move(parser))
    {
    }

    int status() const override { return m_parser.head().status; }

    std::expected<std::string, HttpFailure> read_body() override
    {
        if (!read_answer(*m_stream, m_parser, Until::end))
            return std::unexpected(HttpFailure { HttpFailureKind::decoding, {} });
        return m_parser.take_body();
    }

private:
    std::unique_ptr<ByteStream> m_stream;
    AnswerParser m_parser;
};

} // namespace

EnvironmentLookup process_environment()
{
    return [](std::string_view name) -> std::optional<std::string> {
        // The name is copied because a string_view need not end in a NUL, which getenv() requires.
        // A variable set to nothing comes back as an empty string, not as nullopt, and the proxy
        // choice depends on that difference.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}

Http1Client::Http1Client(std::unique_ptr<StreamOpener> opener, EnvironmentLookup environment)
    : m_opener(std::move(opener))
    , m_environment(std::move(environment))
{
}

std::expected<std::unique_ptr<ByteStream>, StreamBroken> Http1Client::open(const HttpsAddress& address)
{
    const auto proxy = proxy_for(address, m_environment);
    // A proxy setting that cannot be used fails the connection instead of going around the proxy.
    // The inner optional, tested next, is empty for a direct connection.
    if (!proxy)
        return std::unexpected(StreamBroken {});
    if (!*proxy) {
        auto plain = m_opener->connect(address.host, address.port);
        if (!plain)
            return plain;
        return m_opener->secure(std::move(*plain), address.host);
    }
    auto plain = m_opener->connect((*proxy)->host, (*proxy)->port);
    if (!plain)
        return plain;
    if (auto asked = write_text(**plain, tunnel_request_head(address)); !asked)
        return std::unexpected(asked.error());
    // Read one byte at a time: what follows the proxy's head belongs to the TLS handshake.
    AnswerParser parser(AnswerTo::tunnel);
    std::byte byte {};
    while (!parser.complete()) {
        const auto got = (*plain)->read(std::span(&byte, 1));
        // A tunnel parser is complete at the blank line of the final head, whatever the status, so
        // the loop stops before the first TLS byte.
        if (!got || *got == 0 || !parser.feed(std::span(reinterpret_cast<const char*>(&byte), 1)))
            return std::unexpected(StreamBroken {});
    }
    if (parser.head().status < 200 || parser.head().status > 299)
        return std::unexpected(StreamBroken {});
    // TLS is checked against the server's name, not the proxy's; the proxy only passes the bytes
    // on.
    return m_opener->secure(std::move(*plain), address.host);
}

std::expected<std::unique_ptr<HttpResponse>, HttpFailure> Http1Client::send(const HttpRequest& request)
{
    const auto first = parse_https_address(request.url);
    if (!first || !std::ranges::all_of(request.headers, is_sendable_header))
        return std::unexpected(HttpFailure { HttpFailureKind::builder, request.url });
    // Both failures name the URL the caller gave, not the hop that failed.
    const HttpFailure not_sent { HttpFailureKind::sending, request.url };
    const HttpFailure not_followed { HttpFailureKind::redirect, request.url };

    HttpsAddress address = *first;
    HopMethod method = HopMethod::post;
    for (int redirects = 0;; ++redirects) {
        auto stream = open(address);
        if (!stream)
            return std::unexpected(not_sent);
        const auto head = request_head(method, address, headers_for(request, *first, address), body_size(request));
        if (!write_text(**stream, head) || (method == HopMethod::post && !write_body(**stream, request)))
            return std::unexpected(not_sent);
        AnswerParser parser;
        if (!read_answer(**stream, parser, Until::head))
            return std::unexpected(not_sent);

        const int status = parser.head().status;
        // A view into this hop's parser, so it is resolved into an address of its own before the
        // parser goes away.
        const auto location = parser.head().field("Location");
        // A 3xx without a usable Location, such as a 304, is an answer for the caller and not an
        // error.
        if (status < 300 || status > 399 || !location || location->empty())
            return std::make_unique<Http1Response>(std::move(*stream), std::move(parser));
        // Tested before following, so ten redirects are followed, eleven requests at most, and an
        // eleventh redirect fails.
        if (redirects == max_redirects)
            return std::unexpected(not_followed);
        const auto next = resolve_location(address, *location);
        if (!next)
            return std::unexpected(not_followed);
        // Nothing sets the method back to POST: after a 303, a later 307 is still followed with a
        // GET and no body.
        if (status == 301 || status == 302 || status == 303)
            method = HopMethod::get;
        // The next relative Location is resolved against this hop, not against the first address.
        address = *next;
    }
}

} // namespace mirvo
