/*
 * Runs the sign-in call against a scripted service and checks what goes out, what comes back and
 * which token is held afterwards. A test first scripts the transport's answer, then signs in
 * through the fixture, whose token and transport the call works on directly. The outcome is read
 * from the returned result, the token and the requests or clients the transport counted. The order
 * matters: the answer has to be scripted before the sign-in that is to receive it.
 */
#include <string>

#include <gtest/gtest.h>

#include "service/login.hpp"
#include "support/failure_words.hpp"
#include "support/scripted_transport.hpp"

namespace mirvo {
namespace {

using test::Script;

using SignedIn = std::expected<void, std::string>;

const ServiceEndpoint SERVICE { "https://mirvo.test/api", "" };
const std::string SIGN_IN_ADDRESS = "https://mirvo.test/api/auth/login";

// `login` over a scripted service; what only the real client and a real server show (the
// headers the client adds, redirects, certificates) is in tests/integration/https/.
class LoginTest : public ::testing::Test {
protected:
    // The defaults serve tests that care only about the answer; the test of the request body
    // passes its own pair.
    SignedIn sign_in(std::string_view email = "user@mirvo.ru", std::string_view password = "secret")
    {
        return test::in_words(login(token, transport, SERVICE, email, password));
    }

    AccessToken token;
    test::ScriptedTransport transport { Script {} };
};

TEST_F(LoginTest, PostsCompactJsonToTheSignInAddressWithoutAuthorization)
{
    // A token is held beforehand because only then does a missing Authorization header prove
    // anything: with none held there would be nothing to send.
    token.replace("held-token");
    transport.answer_with(Script { .status = 200, .body = R"({"token":"new"})" });

    EXPECT_EQ(sign_in("  Иван \"Q\" <user@пример.рф> ", "pa\"ss\\wörd\n\t/€"), SignedIn());

    const auto requests = transport.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.url, SIGN_IN_ADDRESS);
    // In this raw string \n and \t are a backslash and a letter, the JSON escapes of the real
    // newline and tab passed in above. Quotes and the backslash are escaped too, while the slash,
    // the Cyrillic and the euro sign go out as they are. The spaces around the email stay.
    EXPECT_EQ(request.body, R"({"email":"  Иван \"Q\" <user@пример.рф> ","password":"pa\"ss\\wörd\n\t/€"})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.headers.size(), 1u) << "no Authorization, nothing else of the program's";
}

TEST_F(LoginTest, TakesTheTokenOnlyFromAStringMemberWhateverTheStatus)
{
    // The second flag of an answer cuts its body short: the token member looks complete there, yet
    // the old token must stay. The NUL case gives its length, 13 bytes of object, the NUL and 2
    // more, 16 in all, since a plain C string would end at the NUL and look like a good answer.
    const struct {
        const char* what;
        Script answer;
        SignedIn result;
        std::string token_after;
    } cases[] = {
        { "200 with a token", { 200, false, false, R"({"token":"abc.def","user":{"id":1}})" }, SignedIn(), "abc.def" },
        { "401 without a token", { 401, false, false, R"({"error":"wrong password"})" },
            std::unexpected("Неверный email или пароль"), "old" },
        { "403 with a token", { 403, false, false, R"({"token":"t403"})" }, SignedIn(), "t403" },
        { "500 with an HTML page", { 500, false, false, "<html><body>oops</body></html>" },
            std::unexpected("error decoding response body"), "old" },
        { "an empty body", { 200, false, false, "" }, std::unexpected("error decoding response body"), "old" },
        { "a body cut short", { 200, false, true, R"({"token":"cut-in-the-middle"})" },
            std::unexpected("error decoding response body"), "old" },
        { "a number as token", { 200, false, false, R"({"token":123})" }, std::unexpected("Неверный email или пароль"),
            "old" },
        { "null as token", { 200, false, false, R"({"token":null})" }, std::unexpected("Неверный email или пароль"),
            "old" },
        { "an object as token", { 200, false, false, R"({"token":{"value":"x"}})" },
            std::unexpected("Неверный email или пароль"), "old" },
        { "an array", { 200, false, false, R"(["token"])" }, std::unexpected("Неверный email или пароль"), "old" },
        { "a bare string", { 200, false, false, R"("token")" }, std::unexpected("Неверный email или пароль"), "old" },
        { "an empty token", { 200, false, false, R"({"token":""})" }, SignedIn(), "" },
        { "a token nested too deep",
            { 200, false, false, R"({"token":"t","x":)" + std::string(60000, '[') + std::string(60000, ']') + "}" },
            std::unexpected("error decoding response body"), "old" },
        { "a token followed by a NUL and more", { 200, false, false, std::string("{\"token\":\"x\"}\0{}", 16) },
            std::unexpected("error decoding response body"), "old" },
    };
    for (const auto& [what, answer, result, token_after] : cases) {
        // Put back for each case, since a successful one leaves its own token: after "abc.def" the
        // 401 case would otherwise not find "old".
        token.replace("old");
        transport.answer_with(answer);
        EXPECT_EQ(sign_in(), result) << what;
        EXPECT_EQ(token.signed_in().token, token_after) << what;
        // An empty token is stored and the login succeeds, but it does not count as set.
        EXPECT_EQ(token.is_set(), !token_after.empty()) << what;
    }
}

TEST_F(LoginTest, ASecondLoginReplacesTheTokenWithAClientOfItsOwn)
{
    transport.answer_with(Script { .status = 200, .body = R"({"token":"first"})" });
    ASSERT_EQ(sign_in(), SignedIn());
    transport.answer_with(Script { .status = 200, .body = R"({"token":"second"})" });
    ASSERT_EQ(sign_in(), SignedIn());
    EXPECT_EQ(token.signed_in().token, "second");
    EXPECT_EQ(transport.clients(), 2u) << "each call has a client of its own";
}

TEST_F(LoginTest, AnUnreachableServiceIsNoConnectionWithTheSignInAddress)
{
    token.replace("old");
    transport.answer_with(Script { .send_fails = true, .body = {} });
    EXPECT_EQ(sign_in(),
        SignedIn(std::unexpected("Нет связи с Mirvo: error sending request for url (" + SIGN_IN_ADDRESS + ")")));
    // A failed send must not sign the user out: the token from before stays.
    EXPECT_EQ(token.signed_in().token, "old");
}

} // namespace
} // namespace mirvo
