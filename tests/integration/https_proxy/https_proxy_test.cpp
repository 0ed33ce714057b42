/*
 * Signs in to a local HTTPS server with proxy variables set in the environment, and tells from the
 * local CONNECT proxy's list of tunnels which way the request went. The fixture brings up server
 * and proxy before each test. A test then sets its variables, calls `sign_in`, and checks the
 * token, the tunnels and the requests the server saw.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "service/login.hpp"
#include "support/failure_words.hpp"
#include "support/https_service_fixture.hpp"
#include "support/local_connect_proxy.hpp"

namespace mirvo {
namespace {

using test::LocalHttpsServer;
using test::ScriptedAnswer;

using SignedIn = std::expected<void, std::string>;

class HttpsProxyTest : public HttpsServiceTest {
protected:
    void SetUp() override
    {
        HttpsServiceTest::SetUp();
        server->set_script(LocalHttpsServer::always(ScriptedAnswer::json(200, "OK", R"({"token":"through"})")));
        auto started = test::LocalConnectProxy::start();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use `proxy`
        // without a null check.
        ASSERT_TRUE(started) << started.error();
        proxy = std::move(*started);
    }

    SignedIn sign_in()
    {
        const ServiceEndpoint service = endpoint();
        return within_limit(
            [&] { return test::in_words(login(token, transport, service, "user@mirvo.ru", "secret")); });
    }

    std::string server_authority() const { return "127.0.0.1:" + std::to_string(server->port()); }

    std::unique_ptr<test::LocalConnectProxy> proxy;
    AccessToken token;
};

TEST_F(HttpsProxyTest, TheProxyVariablesForHttpsAreHonouredInEitherCase)
{
    using Variables = std::vector<std::pair<std::string, std::string>>;
    const auto proxy_address = proxy->address();
    const struct {
        Variables variables;
        bool through_proxy;
    } cases[] = {
        { { { "HTTPS_PROXY", proxy_address } }, true },
        { { { "https_proxy", proxy_address } }, true },
        { { { "ALL_PROXY", proxy_address } }, true },
        { { { "all_proxy", proxy_address } }, true },
        { { { "HTTPS_PROXY", proxy_address }, { "NO_PROXY", "127.0.0.1" } }, false },
        { { { "https_proxy", proxy_address }, { "no_proxy", "127.0.0.1" } }, false },
        // The plain-http variables do not apply to https addresses.
        { { { "HTTP_PROXY", proxy_address } }, false },
        { { { "http_proxy", proxy_address } }, false },
        { {}, false },
    };
    for (const auto& [variables, through_proxy] : cases) {
        std::string what;
        // Made anew for each case so that one case's variables do not reach the next; the last
        // case, which sets none, depends on it.
        test::ScopedEnvironment scoped;
        for (const auto& [name, value] : variables) {
            scoped.set(name, value);
            what += name + "=" + value + " ";
        }
        // One proxy serves all the cases and its list keeps growing, so a case is judged by the
        // difference: the third goes from 2 tunnels to 3, the fifth stays at 4.
        const auto tunnels_before = proxy->tunnels().size();
        // Otherwise a token left by the previous case could satisfy the check below.
        token.clear();

        EXPECT_EQ(sign_in(), SignedIn()) << what;
        EXPECT_EQ(token.signed_in().token, "through") << what;
        const auto tunnels = proxy->tunnels();
        if (through_proxy) {
            ASSERT_EQ(tunnels.size(), tunnels_before + 1) << what;
            EXPECT_EQ(tunnels.back(), server_authority()) << what;
        } else {
            EXPECT_EQ(tunnels.size(), tunnels_before) << what;
        }
    }
    // Proxied or direct, each case reaches the server exactly once: 4 through a tunnel and 5
    // without.
    EXPECT_EQ(server->requests().size(), std::size(cases));
}

TEST_F(HttpsProxyTest, AProxyThatCannotBeReachedIsNoConnection)
{
    // Taken while the proxy still runs; after the stop nothing should answer there.
    const std::string address = proxy->address();
    proxy->stop();
    environment.set("HTTPS_PROXY", address);
    EXPECT_EQ(sign_in(),
        SignedIn(std::unexpected(
            "Нет связи с Mirvo: error sending request for url (" + server->origin() + "/api/auth/login)")));
    // No falling back to a direct connection when the proxy fails.
    EXPECT_TRUE(server->requests().empty());
}

} // namespace
} // namespace mirvo
