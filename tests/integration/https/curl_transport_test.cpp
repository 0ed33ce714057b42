/*
 * Sends requests through the HTTP transport to a local HTTPS server and checks both ends: what the
 * server recorded, and which kind of failure, status or body the caller got. A test usually sets
 * the server's script, calls `post`, then reads the server's requests or connection count, so the
 * script has to be in place before the call. `post` succeeds as soon as a status is known, and the
 * body is a second step through `read_body` that can fail by itself. Failures fall into four kinds
 * here: builder before anything is sent, sending when no exchange takes place, redirect, and
 * decoding for a body that breaks off.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/https_service_fixture.hpp"

namespace mirvo {
namespace {

using test::AnswerShape;
using test::RecordedRequest;
using test::ScriptedAnswer;

// Gives a view, not a copy, so the string has to outlive the request that carries it. That is why
// the tests keep their bodies in named variables instead of passing temporaries.
std::span<const std::byte> bytes_of(const std::string& text) { return std::as_bytes(std::span(text)); }

class CurlTransportTest : public HttpsServiceTest {
protected:
    std::string url(const std::string& path) const { return server->origin() + path; }

    // Makes a new client for the one request. With `roots` left empty the client gets the
    // authority that the fixture's certificates come from; a test about trust passes another PEM
    // instead. The client variable is gone when the lambda returns, while callers go on to read
    // the body, so a response has to work without it.
    std::expected<std::unique_ptr<HttpResponse>, HttpFailure> post(
        const HttpRequest& request, std::string_view roots = {})
    {
        return within_limit([&] {
            auto client = transport.new_client(roots.empty() ? std::string_view(certificates.authority_pem) : roots);
            EXPECT_TRUE(client);
            return (*client)->send(request);
        });
    }

    // Separate from `post` because a good status says nothing about the body: the same exchange
    // can pass there and fail here.
    std::expected<std::string, HttpFailure> read_body(HttpResponse& response)
    {
        return within_limit([&] { return response.read_body(); });
    }
};

TEST_F(CurlTransportTest, SendsTheBodyPiecesByteForByteWithTheirTotalLength)
{
    // 3,145,745 bytes, too much to pass as one small block. The pattern repeats only after 251
    // bytes, a prime, so a block of a power-of-two size that is lost, doubled or moved changes the
    // content and not just the length.
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 7919) % 251);
    const std::string head = "--boundary\r\n";
    // An empty piece in the middle must be passed over. A sender that took its zero bytes for the
    // end of the body would drop the two pieces after it.
    const std::string empty;
    // The explicit length of 6 keeps the leading NUL and what follows; built from the bare
    // literal, the string would be empty. NUL and 0xFF show that the body is treated as bytes, not
    // text.
    const std::string tail = std::string("\0tail\xff", 6);

    auto response = post({ url("/api/meetings"), { { "Content-Type", "application/octet-stream" } },
        { bytes_of(head), bytes_of(empty), bytes_of(large), bytes_of(tail) } });
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)->status(), 200);

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string expected = head + large + tail;
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/meetings");
    // The sum over the pieces: 12 + 0 + 3,145,745 + 6 = 3,145,763.
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(expected.size()));
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both bodies of 3 MB on a mismatch.
    EXPECT_TRUE(requests[0].body == expected) << "the body arrived changed";
    // A length known beforehand rules out chunked sending, and without Expect the client does not
    // pause for a 100 Continue before a large body.
    EXPECT_EQ(requests[0].header_count("Transfer-Encoding"), 0u);
    EXPECT_EQ(requests[0].header_count("Expect"), 0u);
}

TEST_F(CurlTransportTest, SendsOnlyHostAcceptAndTheBodyHeaders)
{
    const std::string body = "{}";
    auto response = post({ url("/api/auth/login"), { { "Content-Type", "application/json" } }, { bytes_of(body) } });
    ASSERT_TRUE(response);

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    // A set, because only the names matter here and not their order. Comparing the whole set also
    // catches a header that the client library adds of its own accord.
    std::set<std::string> names;
    for (const auto& header : requests[0].headers)
        names.insert(header.name);
    EXPECT_EQ(names, (std::set<std::string> { "Host", "Accept", "Content-Type", "Content-Length" }));
    EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(server->port()));
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST_F(CurlTransportTest, AHeaderValueThatCannotBeSentFailsBeforeAnythingIsSent)
{
    // Line breaks could start a header of their own, and NUL or other control characters have no
    // place in a value. The length of 10 keeps the "b" behind the NUL, so the check has to look
    // past the point where a C string ends.
    const std::string unsendable[] = { "Bearer abc\r\nX-Injected: 1", "Bearer abc\n", std::string("Bearer a\0b", 10),
        "Bearer \x01", "Bearer \x7f" };
    for (const auto& value : unsendable) {
        auto response = post({ url("/api/meetings"), { { "Authorization", value } }, {} });
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, HttpFailureKind::builder);
    }
    auto bad_name = post({ url("/api/meetings"), { { "Bad Name", "x" } }, {} });
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error().kind, HttpFailureKind::builder);
    // Counted before the allowed request below, which opens a connection. Zero connections is
    // stricter than zero requests: not even a handshake took place.
    EXPECT_EQ(server->connections(), 0u);

    // Tab and bytes beyond ASCII may stand in a value.
    auto allowed = post({ url("/api/meetings"), { { "Authorization", "Bearer a\tb\xc3\xa9" } }, {} });
    ASSERT_TRUE(allowed);
    // Index 0 is the first request the server has seen, so the refused ones above left no trace.
    EXPECT_EQ(server->requests().at(0).header("Authorization"), "Bearer a\tb\xc3\xa9");
}

TEST_F(CurlTransportTest, AnAddressThatIsNotHttpsCannotBeBuilt)
{
    // The plain http address names the port of the running server, so an attempt to use it would
    // show up in the connection count.
    const std::string addresses[]
        = { "not an address", "", "http://127.0.0.1:" + std::to_string(server->port()) + "/api" };
    for (const auto& address : addresses) {
        auto response = post({ address, {}, {} });
        ASSERT_FALSE(response) << address;
        EXPECT_EQ(response.error().kind, HttpFailureKind::builder) << address;
    }
    EXPECT_EQ(server->connections(), 0u);
}

TEST_F(CurlTransportTest, TheStatusIsNeverAFailure)
{
    const std::pair<int, std::string> answers[]
        = { { 201, "{\"id\":1}" }, { 204, "" }, { 401, "{}" }, { 404, "gone" }, { 500, "<html>" }, { 599, "?" } };
    for (const auto& [status, body] : answers) {
        server->set_script(test::LocalHttpsServer::always(ScriptedAnswer::json(status, "Whatever", body)));
        auto response = post({ url("/api/meetings"), {}, {} });
        ASSERT_TRUE(response) << status;
        EXPECT_EQ((*response)->status(), status);
        // An expected equals a plain string only when it holds a value, so a failed read fails
        // this line too. The empty body of the 204 has to come back as an empty string, not as a
        // failure.
        EXPECT_EQ(read_body(**response), body);
    }
}

TEST_F(CurlTransportTest, TheStatusComesWithoutWaitingForTheBody)
{
    // The server sends the head and then nothing more, so a `send` that waited for the whole
    // answer would not return.
    server->set_script(test::LocalHttpsServer::always(
        { 500, "Internal Server Error", {}, "a body that never ends", AnswerShape::head_then_silence }));
    auto response = post({ url("/api/meetings"), {}, {} });
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)->status(), 500);
    within_limit([&] { response->reset(); }); // dropping the answer ends the exchange
}

TEST_F(CurlTransportTest, ABodyCutShortCannotBeRead)
{
    server->set_script(test::LocalHttpsServer::always(
        { 200, "OK", {}, "{\"token\":\"a long enough token\"}", AnswerShape::cut_in_body }));
    auto response = post({ url("/api/auth/login"), {}, {} });
    // The exchange itself counts as a success, since the head arrived whole; the break shows only
    // when the body is read.
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)->status(), 200);
    auto body = read_body(**response);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, HttpFailureKind::decoding);
}

TEST_F(CurlTransportTest, FollowsTenRedirectsAndFailsOnTheEleventh)
{
    // Ten is the last chain that is followed to its end, eleven the first that is not. Both make
    // 11 requests, the first plus ten followed, so only the outcome tells them apart.
    for (const int chain : { 10, 11 }) {
        // The server keeps its requests across both turns of the loop, so counts and the walk
        // below start from this mark.
        const auto before = server->requests().size();
        server->set_script(server->redirecting(chain));
        // Split after 10 bytes into two pieces, so that a resend has to go back to the first piece
        // and not just to the start of the current one.
        const std::string body = "piece one|piece two";
        const std::string first(body.substr(0, 10));
        const std::string second(body.substr(10));
        auto response = post({ url("/api/auth/login"), {}, { bytes_of(first), bytes_of(second) } });
        const auto requests = server->requests();
        if (chain == 10) {
            ASSERT_TRUE(response);
            EXPECT_EQ((*response)->status(), 200);
            EXPECT_EQ(requests.size() - before, 11u);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, HttpFailureKind::redirect);
            // The failure names the address first asked for, not the hop where the chain was given
            // up.
            EXPECT_EQ(response.error().url, url("/api/auth/login"));
            EXPECT_EQ(requests.size() - before, 11u) << "the request and 10 redirects, no more";
        }
        // A redirect that keeps the method sends the whole body again.
        for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end();
             ++request) {
            EXPECT_EQ(request->method, "POST");
            EXPECT_EQ(request->body, body);
        }
    }
}

// The count of body bytes handed over rises to the total; a redirect that sends the body anew
// starts it again from 0.
TEST_F(CurlTransportTest, TellsHowMuchOfTheBodyWentAndStartsAgainForARedirect)
{
    // The answer depends on the target, so exactly one redirect happens: the first address sends
    // the client on, the second accepts.
    server->set_script([](const RecordedRequest& request) {
        if (request.target == "/api/meetings")
            return ScriptedAnswer::redirect(307, "Temporary Redirect", "/api/meetings/again");
        return ScriptedAnswer::json(201, "Created", "{}");
    });
    const std::string large(2 * 1024 * 1024 + 5, 'x');
    const std::string tail = "--end--";
    std::vector<std::uint64_t> told;
    // The request holds views of `large` and `tail`, and the callback writes into `told`, so all
    // three are declared before it.
    HttpRequest request { url("/api/meetings"), {}, { bytes_of(large), bytes_of(tail) } };
    request.on_body_sent = [&told](std::uint64_t sent) { told.push_back(sent); };

    auto response = post(request);
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)->status(), 201);
    ASSERT_EQ(server->requests().size(), 2u);

    const std::uint64_t total = large.size() + tail.size();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), total);
    std::vector<std::uint64_t> reached; // where each send of the body got to before starting again
    for (std::size_t i = 1; i < told.size(); ++i) {
        // The count falls only where a new send begins. For 0, 1000, 2097164, 0, 2097164 the fall
        // is at the second 0, and `reached` gets 2097164.
        if (told[i] < told[i - 1]) {
            EXPECT_EQ(told[i], 0u);
            reached.push_back(told[i - 1]);
        }
    }
    // One entry means one restart, and its value shows that the first send had gone out in full.
    // The second send is covered by the check of `told.back()`.
    EXPECT_EQ(reached, std::vector<std::uint64_t> { total });
}

TEST_F(CurlTransportTest, ARedirectAwayFromHttpsIsNotFollowed)
{
    server->set_script(test::LocalHttpsServer::always(ScriptedAnswer::redirect(
        307, "Temporary Redirect", "http://127.0.0.1:" + std::to_string(server->port()) + "/api/plain")));
    auto response = post({ url("/api/auth/login"), {}, {} });
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpFailureKind::redirect);
    // The one request is the one answered by the redirect.
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(CurlTransportTest, AnUnreachableServerIsASendingFailureWithTheAddress)
{
    // Taken while the server still runs, so the comparison does not rest on what a stopped server
    // gives as its origin.
    const std::string address = url("/api/auth/login");
    server->stop();
    auto response = post({ address, {}, {} });
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpFailureKind::sending);
    EXPECT_EQ(response.error().url, address);
}

TEST_F(CurlTransportTest, OnlyTheGivenRootsVouchForTheServer)
{
    auto other = test::TestCertificates::generate();
    ASSERT_TRUE(other);
    auto response = post({ url("/api/auth/login"), {}, {} }, other->authority_pem);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpFailureKind::sending);
    EXPECT_EQ(response.error().url, url("/api/auth/login"));
    // The handshake fails first, so no request, and with it no password or token, reaches a server
    // that is not vouched for.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(CurlTransportTest, TheSystemStoreIsNotConsulted)
{
    // OpenSSL's own store is what SSL_CERT_FILE and SSL_CERT_DIR name: put the server's authority there.
    const auto store = std::filesystem::temp_directory_path() / ("mirvo-store-" + std::to_string(server->port()));
    std::filesystem::create_directories(store);
    std::ofstream(store / "roots.pem") << certificates.authority_pem;
    // Set before `post` makes its client, so a client that loaded the default store would find the
    // server's authority there.
    environment.set("SSL_CERT_FILE", (store / "roots.pem").string());
    environment.set("SSL_CERT_DIR", store.string());
    // The client is given a foreign authority, which leaves the environment's store as the only
    // way the server could be accepted.
    auto other = test::TestCertificates::generate();
    ASSERT_TRUE(other);

    auto response = post({ url("/api/auth/login"), {}, {} }, other->authority_pem);
    // Removed before the assertions, because a failing ASSERT leaves the test at once and the
    // directory would stay behind.
    std::filesystem::remove_all(store);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpFailureKind::sending);
}

TEST_F(CurlTransportTest, TheHostNameMustMatchTheCertificate)
{
    // The certificate names a DNS host while the test connects to the server's own origin. Its
    // authority is passed as root below, so the chain is good and the name is the only reason left
    // to refuse.
    auto elsewhere = test::TestCertificates::generate("DNS:mirvo.example");
    ASSERT_TRUE(elsewhere);
    auto started = test::LocalHttpsServer::start(
        *elsewhere, test::LocalHttpsServer::always(ScriptedAnswer::json(200, "OK", "{}")));
    ASSERT_TRUE(started);
    auto response = post({ (*started)->origin() + "/api/auth/login", {}, {} }, elsewhere->authority_pem);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpFailureKind::sending);
    EXPECT_TRUE((*started)->requests().empty());
}

} // namespace
} // namespace mirvo
