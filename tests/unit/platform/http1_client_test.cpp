/*
 * Runs the HTTPS client over scripted connections and checks the exact bytes it writes and how it
 * reads the answers. Each test queues answer texts in the shared script, sends a request through
 * post, then inspects the recorded connections: where they went, which name they were secured for
 * and what was written. A failure before the response head is complete comes from send, a broken
 * body only from read_body. The last tests call the helpers directly for proxy choice, proxy
 * exceptions and address resolution.
 */
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http1/http1_client.hpp"
#include "support/scripted_streams.hpp"

namespace mirvo {
namespace {

using test::ScriptedOpener;

// Gives a view into the string, so the string must outlive the request; that is why the tests keep
// bodies in named variables.
std::span<const std::byte> bytes_of(const std::string& text) { return std::as_bytes(std::span(text)); }

// Extra fields must bring their own line ends, as they are put straight before Content-Length,
// which is counted from the body.
std::string answer(int status, std::string reason, std::string fields, std::string body)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + fields
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string redirect(int status, std::string location)
{
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// The client over scripted connections, with an environment of the test's own.
class Http1ClientTest : public ::testing::Test {
protected:
    // The client is gone when this returns, so a response has to be able to deliver its body
    // without it.
    std::expected<std::unique_ptr<HttpResponse>, HttpFailure> post(const HttpRequest& request)
    {
        Http1Client client(std::make_unique<ScriptedOpener>(shared), [this](std::string_view name) {
            const auto found = environment.find(std::string(name));
            // An unset variable gives nullopt and one set to nothing gives an empty string; the
            // proxy rules treat the two differently.
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        });
        return client.send(request);
    }

    // Shared with the opener, so the script can be filled before a request and its connections
    // read after the client has been destroyed.
    std::shared_ptr<ScriptedOpener::Shared> shared = std::make_shared<ScriptedOpener::Shared>();
    std::map<std::string, std::string> environment;
};

TEST_F(Http1ClientTest, WritesTheRequestAsTheLinuxClientDoes)
{
    // libcurl, as the Linux client sets it up, writes Host, then the given headers in their order with
    // its Accept after them, then Content-Length (taken from a capture of its request).
    shared->answers.push_back(answer(200, "OK", "", "{\"token\":\"t\"}"));
    const std::string body = "{\"a\":1}";
    auto response = post({ "https://127.0.0.1:18531/api/auth/login",
        { { "Content-Type", "application/json" }, { "Authorization", "Bearer x" } }, { bytes_of(body) } });
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)->status(), 200);
    EXPECT_EQ((*response)->read_body(), "{\"token\":\"t\"}");
    ASSERT_EQ(shared->connections.size(), 1u);
    // The connection goes to the bare host and port, while the Host header carries the port too
    // because it is not the default 443.
    EXPECT_EQ(shared->connections[0]->host, "127.0.0.1");
    EXPECT_EQ(shared->connections[0]->port, 18531);
    EXPECT_EQ(shared->connections[0]->secured_for, "127.0.0.1");
    EXPECT_EQ(shared->connections[0]->written,
        "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1:18531\r\nContent-Type: application/json\r\n"
        "Authorization: Bearer x\r\nAccept: */*\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
}

TEST_F(Http1ClientTest, SendsTheBodyPiecesInOrderAndCountsThemUpToTheTotal)
{
    shared->answers.push_back(answer(201, "Created", "", "{}"));
    // 200 * 1024 + 3 = 204803 bytes, and the 5 bytes of the head piece make the Content-Length of
    // 204808. The empty piece between them adds nothing.
    std::string large(200 * 1024 + 3, 'x');
    const std::string head = "--b\r\n";
    const std::string empty;
    std::vector<std::uint64_t> told;
    HttpRequest request { "https://localhost/api/meetings", { { "Accept", "application/json" } },
        { bytes_of(head), bytes_of(empty), bytes_of(large) } };
    request.on_body_sent = [&told](std::uint64_t sent) { told.push_back(sent); };
    auto response = post(request);
    ASSERT_TRUE(response);
    const auto& written = shared->connections.at(0)->written;
    EXPECT_TRUE(written.starts_with("POST /api/meetings HTTP/1.1\r\nHost: localhost\r\nAccept: application/json\r\n"
                                    "Content-Length: 204808\r\n\r\n--b\r\n"));
    EXPECT_TRUE(written.ends_with(head + large));
    // At least three reports: the 0 at the start, the full total at the end and some step between,
    // never going backwards.
    ASSERT_GE(told.size(), 3u);
    EXPECT_EQ(told.front(), 0u);
    EXPECT_EQ(told.back(), head.size() + large.size());
    EXPECT_TRUE(std::ranges::is_sorted(told));
}

TEST_F(Http1ClientTest, ReadsEveryBodyFramingWhole)
{
    // The body may be framed by length, by chunks (4 + 3 bytes give "chunked", extension and
    // trailer left out) or by the end of the connection. An interim 100 is skipped for the answer
    // after it, and a 204 has no body.
    const std::pair<std::string, std::string> answers[] = {
        { answer(200, "OK", "", "length"), "length" },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;ext=1\r\nchun\r\n3\r\nked\r\n0\r\nTrailer: x\r\n\r\n",
            "chunked" },
        { "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", "until the end" },
        { "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nafter", "after" },
        { "HTTP/1.1 204 No Content\r\n\r\n", "" },
    };
    for (const auto& [text, body] : answers) {
        shared->answers.push_back(text);
        auto response = post({ "https://localhost/api/meetings", {}, {} });
        ASSERT_TRUE(response) << text;
        EXPECT_EQ((*response)->read_body(), body) << text;
    }
}

TEST_F(Http1ClientTest, AnAnswerCutShortOrUnreadableIsTheRightKind)
{
    // The kind depends on where reading breaks. With no complete, usable head, including one with
    // two lengths, the request itself fails as sending. With a good head but 5 of 10 bytes, a cut
    // chunk or a chunk size that is no number, the body fails as decoding.
    const std::pair<std::string, HttpFailureKind> answers[] = {
        { "", HttpFailureKind::sending },
        { "HTTP/1.1 200 OK\r\nContent-Le", HttpFailureKind::sending },
        { "SSH-2.0-OpenSSH\r\n\r\n", HttpFailureKind::sending },
        { "HTTP/1.1 200 OK\r\nContent-Length: 1, 2\r\n\r\nx", HttpFailureKind::sending },
        { "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", HttpFailureKind::decoding },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", HttpFailureKind::decoding },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", HttpFailureKind::decoding },
    };
    for (const auto& [text, kind] : answers) {
        shared->answers.push_back(text);
        auto response = post({ "https://localhost/api/auth/login", {}, {} });
        if (kind == HttpFailureKind::sending) {
            ASSERT_FALSE(response) << text;
            EXPECT_EQ(response.error().kind, kind) << text;
            EXPECT_EQ(response.error().url, "https://localhost/api/auth/login");
            continue;
        }
        // The head was fine, so the request succeeds and the failure shows up only when the body
        // is read.
        ASSERT_TRUE(response) << text;
        auto body = (*response)->read_body();
        ASSERT_FALSE(body) << text;
        EXPECT_EQ(body.error().kind, kind) << text;
    }
}

TEST_F(Http1ClientTest, FollowsTenRedirectsAndFailsOnTheEleventh)
{
    // Ten redirects lead to the 200 on the eleventh connection. With eleven, that connection
    // brings one more redirect, which is not followed, so both rounds open 11 connections.
    for (const int chain : { 10, 11 }) {
        shared->connections.clear();
        for (int hop = 0; hop < chain; ++hop)
            shared->answers.push_back(redirect(308, "/api/hop/" + std::to_string(hop)));
        shared->answers.push_back(answer(200, "OK", "", "{}"));
        const std::string body = "piece";
        auto response = post({ "https://localhost/api/auth/login", {}, { bytes_of(body) } });
        EXPECT_EQ(shared->connections.size(), 11u);
        // A 308 keeps method and body, so the piece must be sent again on each hop.
        for (const auto& connection : shared->connections)
            EXPECT_TRUE(connection->written.starts_with("POST ") && connection->written.ends_with("\r\n\r\npiece"));
        if (chain == 10) {
            ASSERT_TRUE(response);
            EXPECT_EQ((*response)->status(), 200);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, HttpFailureKind::redirect);
            // The failure names the address first asked for, not the hop where the chain broke
            // off.
            EXPECT_EQ(response.error().url, "https://localhost/api/auth/login");
        }
        // The longer chain leaves its final 200 unused, and a leftover answer would be served to
        // the next request.
        shared->answers.clear();
    }
}

TEST_F(Http1ClientTest, ARedirectKeepsOrDropsTheBodyAsTheLinuxClientDoes)
{
    struct Case {
        int status;
        std::string method;
    };
    // The first three statuses turn the POST into a GET without body or Content-Length, though
    // Content-Type stays; 307 and 308 repeat the POST whole.
    for (const auto& [status, method] :
        { Case { 301, "GET" }, Case { 302, "GET" }, Case { 303, "GET" }, Case { 307, "POST" }, Case { 308, "POST" } }) {
        shared->connections.clear();
        // The relative location replaces the last path segment: /api/a/b becomes /api/a/next?q=1.
        // The fragment is not sent, and the port carries over.
        shared->answers = { redirect(status, "next?q=1#part"), answer(200, "OK", "", "") };
        const std::string body = "body";
        ASSERT_TRUE(
            post({ "https://localhost:8443/api/a/b", { { "Content-Type", "text/plain" } }, { bytes_of(body) } }));
        ASSERT_EQ(shared->connections.size(), 2u);
        const auto& second = shared->connections[1]->written;
        if (method == "GET")
            EXPECT_EQ(second,
                "GET /api/a/next?q=1 HTTP/1.1\r\nHost: localhost:8443\r\nContent-Type: text/plain\r\nAccept: "
                "*/*\r\n\r\n")
                << status;
        else
            EXPECT_EQ(second,
                "POST /api/a/next?q=1 HTTP/1.1\r\nHost: localhost:8443\r\nContent-Type: text/plain\r\nAccept: */*\r\n"
                "Content-Length: 4\r\n\r\nbody")
                << status;
    }
}

TEST_F(Http1ClientTest, TheTokenGoesOnlyToTheFirstServer)
{
    // The chain leaves the first host and comes back. The token is held back from the other host
    // but sent again on return, so it is decided for each hop.
    shared->answers = { redirect(307, "https://elsewhere.test/api/m"), redirect(307, "https://localhost/api/back"),
        answer(200, "OK", "", "") };
    ASSERT_TRUE(post({ "https://localhost/api/m", { { "Authorization", "Bearer secret" } }, {} }));
    ASSERT_EQ(shared->connections.size(), 3u);
    EXPECT_TRUE(shared->connections[0]->written.contains("Authorization: Bearer secret\r\n"));
    EXPECT_EQ(shared->connections[1]->host, "elsewhere.test");
    EXPECT_FALSE(shared->connections[1]->written.contains("secret"));
    EXPECT_TRUE(shared->connections[2]->written.contains("Authorization: Bearer secret\r\n"));
}

TEST_F(Http1ClientTest, ARedirectThatCannotBeFollowedFailsAsARedirect)
{
    // A step down to plain http, another scheme, a missing host and a raw space are all refused
    // before a second connection is opened.
    for (const std::string location : { "http://localhost/api/plain", "ftp://localhost/", "https://", "/with space" }) {
        shared->connections.clear();
        shared->answers = { redirect(302, location) };
        auto response = post({ "https://localhost/api/auth/login", {}, {} });
        ASSERT_FALSE(response) << location;
        EXPECT_EQ(response.error().kind, HttpFailureKind::redirect) << location;
        EXPECT_EQ(shared->connections.size(), 1u) << location;
    }
}

TEST_F(Http1ClientTest, AnUntrustedServerIsSentNothing)
{
    shared->untrusted = { "localhost" };
    shared->answers.push_back(answer(200, "OK", "", ""));
    auto response = post({ "https://localhost/api/meetings", { { "Authorization", "Bearer secret" } }, {} });
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpFailureKind::sending);
    // The connection is opened and recorded, but securing it fails before a single byte of the
    // request, token included, is written.
    ASSERT_EQ(shared->connections.size(), 1u);
    EXPECT_EQ(shared->connections[0]->written, "");
}

TEST_F(Http1ClientTest, ARequestThatCannotBeBuiltOpensNoConnection)
{
    // Plain http, user info, text that is no address and port 0 are refused, as are a line break
    // in a header value, which would start a header of its own, and a space in a header name.
    const HttpRequest requests[] = {
        { "http://localhost/api", {}, {} },
        { "https://user@localhost/api", {}, {} },
        { "not an address", {}, {} },
        { "https://localhost:0/api", {}, {} },
        { "https://localhost/api", { { "Authorization", "Bearer a\r\nX: 1" } }, {} },
        { "https://localhost/api", { { "Bad Name", "x" } }, {} },
    };
    for (const auto& request : requests) {
        auto response = post(request);
        ASSERT_FALSE(response) << request.url;
        EXPECT_EQ(response.error().kind, HttpFailureKind::builder) << request.url;
    }
    // Checked once after the loop, since a single connection from any of the requests would remain
    // in the list.
    EXPECT_TRUE(shared->connections.empty());
}

TEST_F(Http1ClientTest, GoesThroughTheProxyWithConnectAndTrustsTheServerNotTheProxy)
{
    environment = { { "HTTPS_PROXY", "http://127.0.0.1:3128" } };
    // Both answers travel over the one connection: first the proxy's reply to CONNECT, then the
    // server's reply through the tunnel.
    shared->answers.push_back("HTTP/1.1 200 Connection established\r\n\r\n" + answer(200, "OK", "", "{}"));
    auto response = post({ "https://localhost:8443/api/auth/login", {}, {} });
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)->read_body(), "{}");
    ASSERT_EQ(shared->connections.size(), 1u);
    const auto& connection = *shared->connections[0];
    EXPECT_EQ(connection.host, "127.0.0.1");
    EXPECT_EQ(connection.port, 3128);
    // The connection goes to the proxy's address, but the certificate must be for the server
    // behind it.
    EXPECT_EQ(connection.secured_for, "localhost");
    EXPECT_TRUE(
        connection.written.starts_with("CONNECT localhost:8443 HTTP/1.1\r\nHost: localhost:8443\r\n"
                                       "Proxy-Connection: Keep-Alive\r\n\r\nPOST /api/auth/login HTTP/1.1\r\n"));

    shared->connections.clear();
    // A proxy that refuses the tunnel makes the request fail as sending, and the POST must not
    // have been written to it.
    shared->answers.push_back("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
    auto refused = post({ "https://localhost:8443/api/auth/login", {}, {} });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailureKind::sending);
    EXPECT_FALSE(shared->connections.at(0)->written.contains("POST"));
}

TEST(ProxyFor, ReadsTheVariablesAsLibcurlDoes)
{
    const auto address = *parse_https_address("https://mirvo.ru/api");
    struct Case {
        std::map<std::string, std::string> variables;
        std::optional<std::string> proxy; // "host:port"
    };
    // The lower-case name wins, and when set but empty it still counts and means no proxy. A proxy
    // without a port gets 1080, HTTP_PROXY plays no part for https, and an exception matches whole
    // labels: "ru" covers mirvo.ru, "irvo.ru" does not.
    const Case cases[] = {
        { {}, std::nullopt },
        { { { "HTTPS_PROXY", "http://proxy:3128" } }, "proxy:3128" },
        { { { "https_proxy", "lower:1" }, { "HTTPS_PROXY", "upper:2" } }, "lower:1" },
        { { { "https_proxy", "" }, { "HTTPS_PROXY", "upper:2" } }, std::nullopt },
        { { { "ALL_PROXY", "all" } }, "all:1080" },
        { { { "all_proxy", "http://[::1]:9/" }, { "ALL_PROXY", "upper:2" } }, "::1:9" },
        { { { "HTTP_PROXY", "plain:80" } }, std::nullopt },
        { { { "HTTPS_PROXY", "proxy:3128" }, { "NO_PROXY", "example.com, .mirvo.ru" } }, std::nullopt },
        { { { "HTTPS_PROXY", "proxy:3128" }, { "no_proxy", "*" } }, std::nullopt },
        { { { "HTTPS_PROXY", "proxy:3128" }, { "no_proxy", "other.ru" }, { "NO_PROXY", "*" } }, "proxy:3128" },
        { { { "HTTPS_PROXY", "proxy:3128" }, { "NO_PROXY", "ru" } }, std::nullopt },
        { { { "HTTPS_PROXY", "proxy:3128" }, { "NO_PROXY", "irvo.ru" } }, "proxy:3128" },
    };
    for (const auto& [variables, proxy] : cases) {
        const auto chosen = proxy_for(address, [&](std::string_view name) {
            const auto found = variables.find(std::string(name));
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        });
        // Two layers: the outer one is empty when the setting cannot be used, the inner one when
        // no proxy applies.
        ASSERT_TRUE(chosen);
        const auto text
            = *chosen ? std::optional((*chosen)->host + ":" + std::to_string((*chosen)->port)) : std::nullopt;
        EXPECT_EQ(text, proxy) << (variables.empty() ? "" : variables.begin()->second);
    }
    // These fail outright instead of quietly connecting without the proxy.
    for (const std::string unusable : { "socks5://proxy:1080", "https://proxy:443", "http://user:pw@proxy:1" }) {
        EXPECT_FALSE(proxy_for(address, [&](std::string_view name) {
            return name == "HTTPS_PROXY" ? std::optional(unusable) : std::nullopt;
        })) << unusable;
    }
}

TEST(ProxyExcepts, NamesAndAddresses)
{
    struct Case {
        std::string_view list;
        std::string_view host;
        bool excepted;
    };
    const Case cases[] = {
        { "localhost", "localhost", true },
        { "LOCALHOST", "localhost.", true },
        { "host", "localhost", false },
        { "mirvo.ru", "api.mirvo.ru", true },
        { ".mirvo.ru", "mirvo.ru", true },
        { "a.ru,,  b.ru", "b.ru", true },
        { "127.0.0.1", "127.0.0.1", true },
        { "127.0.0.0/8", "127.1.2.3", true },
        { "10.0.0.0/8", "127.0.0.1", false },
        { "0.0.0.0/0", "8.8.8.8", true },
        { "0.0.0.1", "127.0.0.1", false },
        { "*", "anything", true },
        { "a.ru,*", "anything", false },
        { "::1", "::1", true },
        { "", "localhost", false },
    };
    for (const auto& [list, host, excepted] : cases)
        EXPECT_EQ(proxy_excepts(list, host), excepted) << list << " / " << host;
}

TEST(HttpsAddress, TakesApartAndResolvesAsABrowserDoes)
{
    const auto base = *parse_https_address("https://Mirvo.ru:8443/api/a/../b/./c?x=1#frag");
    EXPECT_EQ(base.host, "Mirvo.ru");
    EXPECT_EQ(base.authority(), "Mirvo.ru:8443");
    // The dot segments are resolved, /api/a/../b/./c giving /api/b/c. The query stays and the
    // fragment goes.
    EXPECT_EQ(base.target, "/api/b/c?x=1");
    // The default port is left out of the authority, and an IPv6 host keeps its brackets there.
    EXPECT_EQ(parse_https_address("https://[::1]")->authority(), "[::1]");
    EXPECT_EQ(parse_https_address("HTTPS://h?q")->target, "/?q");
    // Relative locations start from the directory /api/b/, so "d" replaces c and "../up" climbs to
    // /api/up. A lone query keeps the path, and "//" keeps only the scheme.
    const std::pair<std::string, std::string> locations[] = {
        { "/root", "https://Mirvo.ru:8443/root" },
        { "d", "https://Mirvo.ru:8443/api/b/d" },
        { "../up", "https://Mirvo.ru:8443/api/up" },
        { "?y=2", "https://Mirvo.ru:8443/api/b/c?y=2" },
        { "//other.ru/x", "https://other.ru/x" },
        { "https://other.ru:1/x#f", "https://other.ru:1/x" },
    };
    // A location that fails to resolve falls back to an empty address, so it shows as a mismatch
    // instead of reading a missing value.
    for (const auto& [location, url] : locations)
        EXPECT_EQ(resolve_location(base, location).value_or(HttpsAddress {}).url(), url) << location;
}

} // namespace
} // namespace mirvo
