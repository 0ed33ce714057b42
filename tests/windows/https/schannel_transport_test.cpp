/*
 * Checks that new_client gives an error of kind builder, not a client, for each bundle without a
 * usable certificate, PEM markers or not.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/windows/https/schannel_transport.hpp"

namespace mirvo {
namespace {

TEST(SchannelTransport, ABundleWithoutACertificateMakesNoClient)
{
    SchannelTransport transport;
    for (const std::string bundle : { "", "not a certificate",
             "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n" }) {
        auto client = transport.new_client(bundle);
        // ASSERT ends the test here, so error() is read only when there is no client.
        ASSERT_FALSE(client) << bundle;
        EXPECT_EQ(client.error().kind, HttpFailureKind::builder);
    }
}

} // namespace
} // namespace mirvo
