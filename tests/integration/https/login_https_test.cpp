/*
 * Signs in through the real transport and compares the result, put into words, with the exact text
 * expected. The tests share one pattern: an `AccessToken` is left empty or given an old value, the
 * server gets a script, `sign_in` runs, and then the recorded request and the token are checked.
 * The token is the state that matters: a successful login replaces it, and a failed one must leave
 * it as it was.
 */
#include <string>

#include <gtest/gtest.h>

#include "service/login.hpp"
#include "support/failure_words.hpp"
#include "support/https_service_fixture.hpp"

namespace mirvo {
namespace {

using test::AnswerShape;
using test::LocalHttpsServer;
using test::ScriptedAnswer;

using SignedIn = std::expected<void, std::string>;

// `login` through the real client against a real local HTTPS server: what the client adds to the
// request, connections, redirects and certificates. The rest of sign-in runs over a scripted
// service in the unit tests.
class LoginOverHttpsTest : public HttpsServiceTest {
protected:
    // The defaults serve the tests in which the credentials do not matter. The endpoint is asked
    // for on every call.
    SignedIn sign_in(std::string_view email = "user@mirvo.ru", std::string_view password = "secret")
    {
        const ServiceEndpoint service = endpoint();
        return within_limit([&] { return test::in_words(login(token, transport, service, email, password)); });
    }

    // Has to match the address in the failure texts letter for letter, since they are compared
    // whole.
    std::string sign_in_address() const { return server->origin() + "/api/auth/login"; }

    AccessToken token;
};

TEST_F(LoginOverHttpsTest, PostsCompactJsonToTheSignInAddressWithoutAuthorization)
{
    // A token is held already, so the missing Authorization header below shows that login leaves
    // it out, not that there was none to send.
    token.replace("held-token");
    server->set_script(LocalHttpsServer::always(ScriptedAnswer::json(200, "OK", R"({"token":"new"})")));

    EXPECT_EQ(sign_in("  Иван \"Q\" <user@пример.рф> ", "pa\"ss\\wörd\n\t/€"), SignedIn());

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/auth/login");
    // The raw literal is the text on the wire. Quotes, the backslash, newline and tab are escaped,
    // while the slash and letters beyond ASCII go as they are, and the spaces around the email are
    // not trimmed.
    const std::string body = R"({"email":"  Иван \"Q\" <user@пример.рф> ","password":"pa\"ss\\wörd\n\t/€"})";
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "*/*");
    for (const char* absent : { "Authorization", "User-Agent", "Accept-Encoding", "Cookie", "Expect" })
        EXPECT_EQ(request.header_count(absent), 0u) << absent;
}

TEST_F(LoginOverHttpsTest, ABodyCutShortIsUndecodable)
{
    token.replace("old");
    server->set_script(
        LocalHttpsServer::always({ 200, "OK", {}, R"({"token":"cut-in-the-middle"})", AnswerShape::cut_in_body }));
    EXPECT_EQ(sign_in(), SignedIn(std::unexpected("error decoding response body")));
    // The part that did arrive already shows a token's beginning, yet nothing of it may be stored.
    EXPECT_EQ(token.signed_in().token, "old");
}

TEST_F(LoginOverHttpsTest, ASecondLoginReplacesTheTokenOnItsOwnConnection)
{
    server->set_script(LocalHttpsServer::always(ScriptedAnswer::json(200, "OK", R"({"token":"first"})")));
    ASSERT_EQ(sign_in(), SignedIn());
    // The same server with a new script, so the connection count below covers both calls.
    server->set_script(LocalHttpsServer::always(ScriptedAnswer::json(200, "OK", R"({"token":"second"})")));
    ASSERT_EQ(sign_in(), SignedIn());
    EXPECT_EQ(token.signed_in().token, "second");
    EXPECT_EQ(server->connections(), 2u) << "each call has a client, and a connection, of its own";
}

TEST_F(LoginOverHttpsTest, AnUnreachableServiceIsNoConnectionWithTheSignInAddress)
{
    token.replace("old");
    // Read before the server stops, then used to build the expected text.
    const std::string address = sign_in_address();
    server->stop();
    EXPECT_EQ(
        sign_in(), SignedIn(std::unexpected("Нет связи с Mirvo: error sending request for url (" + address + ")")));
    EXPECT_EQ(token.signed_in().token, "old");
}

TEST_F(LoginOverHttpsTest, AnEndlessRedirectFailsAfterTenAreFollowed)
{
    server->set_script(
        LocalHttpsServer::always(ScriptedAnswer::redirect(307, "Temporary Redirect", "/api/auth/login")));
    EXPECT_EQ(sign_in(),
        SignedIn(std::unexpected("Нет связи с Mirvo: error following redirect for url (" + sign_in_address() + ")")));
    // The first request and the ten redirects followed; the eleventh redirect is not.
    EXPECT_EQ(server->requests().size(), 11u);
}

TEST_F(LoginOverHttpsTest, AServerVouchedForByAnotherAuthorityIsNotReached)
{
    auto other = test::TestCertificates::generate();
    ASSERT_TRUE(other);
    auto started = LocalHttpsServer::start(
        *other, LocalHttpsServer::always(ScriptedAnswer::json(200, "OK", R"({"token":"x"})")));
    ASSERT_TRUE(started);
    // Pairs the address of one server with the authority of another, so the certificate it shows
    // cannot be traced to the given root.
    const ServiceEndpoint service { (*started)->origin() + "/api", certificates.authority_pem };

    const auto result
        = within_limit([&] { return test::in_words(login(token, transport, service, "user@mirvo.ru", "secret")); });
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Нет связи с Mirvo: error sending request")) << result.error();
    // No token was held before, so this also rules out that a failed login stores an empty one.
    EXPECT_FALSE(token.is_set());
    EXPECT_TRUE((*started)->requests().empty());
}

} // namespace
} // namespace mirvo
