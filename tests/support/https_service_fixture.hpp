#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include "platform/curl/curl_transport.hpp"
#include "service/service_endpoint.hpp"
#include "support/local_https_server.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_certificates.hpp"

namespace mirvo {

// The real client against a real local HTTPS server whose authority the test run made.
// Proxy variables of the surrounding environment are removed for the test's duration.
class HttpsServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Task threads are detached, and one may still be inside OpenSSL when the test ends. The
        // program ends with std::_Exit and never runs OpenSSL's clean-up at exit; nor does the
        // test, whose clean-up would otherwise free locks such a thread was using.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        environment.remove_proxies();
        auto made = test::TestCertificates::generate();
        ASSERT_TRUE(made) << made.error();
        certificates = std::move(*made);
        auto started = test::LocalHttpsServer::start(
            certificates, test::LocalHttpsServer::always(test::ScriptedAnswer::json(200, "OK", "{}")));
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }

    // Runs `work` on a thread of its own. If it has not ended within the limit, the server is
    // stopped (which ends every exchange with it) and the test fails instead of hanging.
    template<typename Work>
    auto within_limit(Work work, std::chrono::seconds limit = std::chrono::seconds(30)) -> decltype(work())
    {
        auto result = std::async(std::launch::async, std::move(work));
        if (result.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the exchange did not end within " << limit.count() << " s";
            server->stop();
        }
        return result.get();
    }

    // The service as the program sees it: the server's origin + "/api", trusting the test authority.
    ServiceEndpoint endpoint() const { return { server->origin() + "/api", certificates.authority_pem }; }

    test::ScopedEnvironment environment;
    test::TestCertificates certificates;
    std::unique_ptr<test::LocalHttpsServer> server;
    CurlTransport transport;
};

} // namespace mirvo
