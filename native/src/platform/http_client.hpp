#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo {

// The kinds of failure the service code tells the user about, each with its own text.
enum class HttpFailureKind {
    builder, // the request cannot be built: an address that does not parse, a header value that may not be sent
    sending, // connecting, TLS, sending the request or receiving the answer's head failed
    redirect, // more redirects than allowed, or one that cannot be followed
    decoding, // the body cannot be read to its end (callers also use it for a body that is not JSON)
};

struct HttpFailure {
    HttpFailureKind kind;
    std::string url; // the request's address, for the sending and redirect kinds
};

struct HttpHeader {
    std::string name;
    std::string value;
};

// One POST request. The body is sent as its pieces one after another, read where they lie
// (never copied into one block) with the total as Content-Length; the bytes must stay alive
// until the response is dropped. The client adds Host, Content-Length and Accept "*/*" (unless
// given here); it sends no User-Agent, Accept-Encoding, Cookie or Expect.
struct HttpRequest {
    std::string url;
    std::vector<HttpHeader> headers;
    std::vector<std::span<const std::byte>> body;
    // If set, told how many bytes of the body have been handed to the connection, each time
    // that number changes (it starts again from 0 when a redirect sends the body anew). Called
    // on the thread that sends, from inside the client: it must be quick, and must neither block
    // nor throw.
    std::function<void(std::uint64_t sent)> on_body_sent {};
};

// The final answer once its head has arrived; the body is read only when asked for.
// Dropping it without reading ends the exchange.
class HttpResponse {
public:
    virtual ~HttpResponse() = default;

    virtual int status() const = 0;
    // Reads the whole body (call once). Fails with the decoding kind when the connection
    // breaks before the body's end.
    virtual std::expected<std::string, HttpFailure> read_body() = 0;
};

// A client for one exchange: created for a call, used for one request, dropped at the call's end.
// Redirects are followed, at most 10; there are no time-outs.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Sends the request and waits for the head of the final answer. A header value holding a
    // control character fails with the builder kind before anything is sent. The status is
    // never a failure.
    virtual std::expected<std::unique_ptr<HttpResponse>, HttpFailure> send(const HttpRequest& request) = 0;
};

// Makes HTTPS clients; the shell owns one for the life of the process. Safe to use from any thread.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    // A client that trusts exactly the root authorities in the PEM bundle (the system's store
    // is not consulted); the bundle must outlive the client. Fails with the builder kind if no
    // client can be made.
    virtual std::expected<std::unique_ptr<HttpClient>, HttpFailure> new_client(std::string_view trusted_roots_pem) = 0;
};

} // namespace mirvo
