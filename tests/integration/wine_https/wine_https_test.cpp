// The Windows HTTPS client (Schannel over Winsock, under Wine) against the same local HTTPS server
// and CONNECT proxy as the Linux client, with `localhost` certificates (Wine's name check ignores
// addresses): the same bytes on the wire, the same failures, nothing sent to an untrusted server.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/client_error_text.hpp"
#include "service/login.hpp"
#include "service/meeting_upload.hpp"
#include "support/https_service_fixture.hpp"
#include "support/local_connect_proxy.hpp"
#include "support/recorded_meeting.hpp"
#include "wine_transport.hpp"

namespace mirvo {
namespace {

using test::LocalHttpsServer;
using test::RecordedRequest;
using test::ScriptedAnswer;

// Only a view: the string must outlive the request that carries it, which is why the tests keep
// their bodies in named variables.
std::span<const std::byte> bytes_of(const std::string& text) { return std::as_bytes(std::span(text)); }

// A request with its form's boundary (new for every upload) put to one name, so that two uploads
// of the same file compare byte for byte.
RecordedRequest without_boundary(RecordedRequest request)
{
    const std::string prefix = "multipart/form-data; boundary=";
    const auto type = request.header("Content-Type").value_or("");
    // Any other request, one without a Content-Type included, is compared as it is.
    if (!type.starts_with(prefix))
        return request;
    const auto boundary = type.substr(prefix.size());
    auto replace = [&](std::string& text) {
        for (auto at = text.find(boundary); at != std::string::npos; at = text.find(boundary, at))
            text.replace(at, boundary.size(), "BOUNDARY");
    };
    // The boundary stands in the Content-Type header and between the parts of the body, so both
    // are rewritten.
    replace(request.body);
    for (auto& header : request.headers)
        replace(header.value);
    return request;
}

void expect_same_request(const RecordedRequest& linux_request, const RecordedRequest& windows_request)
{
    const auto a = without_boundary(linux_request);
    const auto b = without_boundary(windows_request);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.target, b.target);
    // Stops here when the counts differ, as the loop indexes both lists. Headers are compared by
    // position, so their order has to agree as well as their names and values.
    ASSERT_EQ(a.headers.size(), b.headers.size());
    for (std::size_t i = 0; i < a.headers.size(); ++i) {
        EXPECT_EQ(a.headers[i].name, b.headers[i].name);
        EXPECT_EQ(a.headers[i].value, b.headers[i].value) << a.headers[i].name;
    }
    EXPECT_EQ(a.body.size(), b.body.size());
    // Compared as a bool so that a mismatch does not print two whole bodies; the size check above
    // gives the first hint.
    EXPECT_TRUE(a.body == b.body) << "the bodies differ";
}

// Adds a Wine transport to the HTTPS fixture, so a test can send the same request through
// `transport` for Linux and `wine` for Windows. The Wine prefix is prepared once for the suite and
// shared by its tests, while SetUp() runs for each of them.
class WineHttpsTest : public HttpsServiceTest {
protected:
    static void SetUpTestSuite()
    {
        wine = std::make_unique<test::WineTransport>(MIRVO_HTTPS_PROBE, MIRVO_WINE_PREFIX, MIRVO_WINE_SCRATCH);
        // The result is only stored here; SetUp() asserts it, so each test fails with a clear
        // message when Wine is not ready.
        wine_ready = wine->prepare();
    }
    static void TearDownTestSuite() { wine.reset(); }

    void SetUp() override
    {
        HttpsServiceTest::SetUp();
        ASSERT_TRUE(wine_ready) << "Wine could not make its prefix";
    }

    std::string localhost_url(const LocalHttpsServer& on, const std::string& path) const
    {
        return "https://localhost:" + std::to_string(on.port()) + path;
    }
    ServiceEndpoint localhost_endpoint() const
    {
        // The test authority travels with the endpoint as the root to trust, so both clients judge
        // the server's certificate by the same one.
        return { localhost_url(*server, "/api"), certificates.authority_pem };
    }

    // Sends one request through a new Wine client. Empty `roots` stands for the fixture's own
    // authority; a test that wants another one trusted passes its PEM text. A failed send is
    // returned, not asserted, because several tests expect one.
    std::expected<std::unique_ptr<HttpResponse>, HttpFailure> post(
        const HttpRequest& request, std::string_view roots = {})
    {
        return within_limit(
            [&] {
                auto client = wine->new_client(roots.empty() ? std::string_view(certificates.authority_pem) : roots);
                // Calls through Wine get 320 s, here and in the tests below, where the Linux calls
                // keep the default limit.
                return (*client)->send(request);
            },
            std::chrono::seconds(320));
    }

    static inline std::unique_ptr<test::WineTransport> wine;
    static inline bool wine_ready = false;
};

TEST_F(WineHttpsTest, SignInAndUploadSendTheBytesTheLinuxClientSends)
{
    // One answer serves both sign-ins. The clients take turns, Linux first, which fixes the order
    // of the recorded requests that the end of the test relies on.
    server->set_script(LocalHttpsServer::always(ScriptedAnswer::json(200, "OK", R"({"token":"tok-1"})")));
    AccessToken linux_token;
    AccessToken windows_token;
    ASSERT_TRUE(within_limit([&] { return login(linux_token, transport, localhost_endpoint(), "me@mirvo.ru", "pw"); }));
    ASSERT_TRUE(within_limit([&] { return login(windows_token, *wine, localhost_endpoint(), "me@mirvo.ru", "pw"); },
        std::chrono::seconds(320)));
    EXPECT_EQ(windows_token.signed_in().token, "tok-1");

    AppState linux_state;
    AppState windows_state;
    // The sign-ins filled two separate AccessToken objects, so each state is given the token by
    // hand. It has to be the same one, or the uploads could differ for that reason alone.
    linux_state.token.replace("tok-1");
    windows_state.token.replace("tok-1");
    // Equal recordings on both sides, so that the uploaded files can be compared byte for byte.
    test::put_seconds(linux_state.recording, 2);
    test::put_seconds(windows_state.recording, 2);
    server->set_script(LocalHttpsServer::always(ScriptedAnswer::json(201, "Created", R"({"id":7})")));
    const auto linux_upload = within_limit([&] {
        return stop_record(linux_state.recording, linux_state.token, linux_state.kept, linux_state.upload, transport,
            localhost_endpoint());
    });
    const auto windows_upload = within_limit(
        [&] {
            return stop_record(windows_state.recording, windows_state.token, windows_state.kept, windows_state.upload,
                *wine, localhost_endpoint());
        },
        std::chrono::seconds(320));
    ASSERT_TRUE(linux_upload);
    ASSERT_TRUE(windows_upload);
    EXPECT_EQ(*windows_upload, nlohmann::json::parse(R"({"id":7})"));

    const auto requests = server->requests();
    // Two sign-ins and two uploads: 0 and 1 are the Linux and Windows sign-in, 2 and 3 the
    // uploads. An extra request from either client would shift the pairs, so the count is asserted
    // first.
    ASSERT_EQ(requests.size(), 4u);
    expect_same_request(requests[0], requests[1]);
    expect_same_request(requests[2], requests[3]);
}

TEST_F(WineHttpsTest, ARogueAuthorityOrAWrongNameIsSentNothing)
{
    auto rogue = test::TestCertificates::generate();
    // This certificate names mirvo.example while the URL below says localhost. Its own authority
    // is trusted in that case, which leaves the name as the only thing wrong.
    auto misnamed = test::TestCertificates::generate("DNS:mirvo.example");
    ASSERT_TRUE(rogue && misnamed);
    struct Case {
        const test::TestCertificates& served;
        std::string trusted;
    };
    // The rogue server shows a certificate for the right name from an authority not trusted; the
    // misnamed one shows a trusted authority's certificate for another name.
    for (const auto& [served, trusted] :
        { Case { *rogue, certificates.authority_pem }, Case { *misnamed, misnamed->authority_pem } }) {
        // Each case gets a fresh server, so its connection and request counts start at nothing.
        auto started = LocalHttpsServer::start(served, LocalHttpsServer::always(ScriptedAnswer::json(200, "OK", "{}")));
        ASSERT_TRUE(started);
        const auto url = localhost_url(**started, "/api/meetings");
        const std::string body = "secret body";
        auto response = post({ url, { { "Authorization", "Bearer secret" } }, { bytes_of(body) } }, trusted);
        ASSERT_FALSE(response);
        EXPECT_EQ(client_error_text(response.error()), "error sending request for url (" + url + ")");
        // Shows that the client did reach the server. Without it, the empty request list below
        // would also fit a client that never connected.
        EXPECT_GE((*started)->connections(), 1u);
        EXPECT_TRUE((*started)->requests().empty()) << "a request reached an untrusted server";
    }
}

TEST_F(WineHttpsTest, FollowsTenRedirectsAndFailsOnTheEleventh)
{
    for (const int chain : { 10, 11 }) {
        // The server keeps its requests when the script changes, so each round counts only what it
        // added.
        const auto before = server->requests().size();
        server->set_script(server->redirecting(chain));
        const std::string body = "piece one|piece two";
        const auto url = localhost_url(*server, "/api/auth/login");
        auto response = post({ url, {}, { bytes_of(body) } });
        // Both chains give eleven requests: the first one and ten followed redirects. With a chain
        // of 10 the eleventh request gets the final answer; with 11 it gets one more redirect,
        // which is not followed and becomes the error.
        EXPECT_EQ(server->requests().size() - before, 11u);
        if (chain == 10) {
            ASSERT_TRUE(response);
            EXPECT_EQ((*response)->status(), 200);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(client_error_text(response.error()), "error following redirect for url (" + url + ")");
        }
    }
}

TEST_F(WineHttpsTest, ReadsChunkedAndConnectionCloseAnswersWhole)
{
    // 102407 bytes. A TLS record carries at most 16384 bytes of content, so this answer takes at
    // least seven records and cannot be read in one.
    const std::string large(100 * 1024 + 7, 'z');
    // The chunks are 5 and 7 bytes long, "hello" and ", world", and give 12 bytes together. The
    // ";x=y" is a chunk extension and must not show up in the body. The second answer ends only
    // when the server closes the connection.
    const std::pair<ScriptedAnswer, std::string> answers[] = {
        // The server adds a Content-Length as well: Transfer-Encoding decides, as it must.
        { { 200, "OK", { { "Transfer-Encoding", "chunked" } }, "5\r\nhello\r\n7;x=y\r\n, world\r\n0\r\n\r\n" },
            "hello, world" },
        { { 200, "OK", { { "Connection", "close" } }, large, test::AnswerShape::until_close }, large },
    };
    for (const auto& [answer, body] : answers) {
        server->set_script(LocalHttpsServer::always(answer));
        auto response = post({ localhost_url(*server, "/api/auth/login"), {}, {} });
        ASSERT_TRUE(response);
        const auto read = (*response)->read_body();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->size(), body.size());
        // Compared as a bool to keep a large body out of the failure message.
        EXPECT_TRUE(*read == body);
    }
}

TEST_F(WineHttpsTest, GoesThroughHttpsProxyUnlessNoProxyExceptsTheHost)
{
    auto proxy = test::LocalConnectProxy::start();
    ASSERT_TRUE(proxy);
    const auto target = "localhost:" + std::to_string(server->port());
    environment.set("HTTPS_PROXY", (*proxy)->address());
    ASSERT_TRUE(post({ localhost_url(*server, "/api/auth/login"), {}, {} }));
    // One tunnel to the server's host and port: the proxy was asked by name, not by an address
    // looked up beforehand.
    EXPECT_EQ((*proxy)->tunnels(), std::vector<std::string> { target });

    // The host is the second entry and in capitals, so the list has to be split at the comma and
    // matched without regard to case.
    environment.set("no_proxy", "example.com,LOCALHOST");
    ASSERT_TRUE(post({ localhost_url(*server, "/api/auth/login"), {}, {} }));
    EXPECT_EQ((*proxy)->tunnels(), std::vector<std::string> { target }) << "NO_PROXY was not honoured";
    // The tunnel list did not grow, yet two requests arrived, so the second one went to the server
    // directly.
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(WineHttpsTest, CountsTheBodyFromZeroToItsSizeOnASlowReader)
{
    server->read_slowly({ 8192, std::chrono::milliseconds(1), {} });
    // 3145739 bytes, to which the tail adds 7 for a total of 3145746. The body is sent as two
    // pieces so that the count has to run on across the join instead of starting again.
    const std::string large(3 * 1024 * 1024 + 11, 'q');
    const std::string tail = "--end--";
    auto response = post({ localhost_url(*server, "/api/meetings"), {}, { bytes_of(large), bytes_of(tail) } });
    ASSERT_TRUE(response);
    const auto& counts = wine->last_counts();
    // Room for the zero at the start, the total at the end and at least one report between them.
    ASSERT_GE(counts.size(), 3u);
    EXPECT_EQ(counts.front(), 0u);
    EXPECT_EQ(counts.back(), large.size() + tail.size());
    // The counts may repeat but never fall.
    EXPECT_TRUE(std::ranges::is_sorted(counts));
    // Ties the reported total to what the server really received.
    EXPECT_EQ(server->requests().at(0).body.size(), large.size() + tail.size());
}

} // namespace
} // namespace mirvo
