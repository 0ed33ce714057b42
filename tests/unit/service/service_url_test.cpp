/*
 * Checks that a service address is the API base with the path put straight after it, for the base
 * set by the build and for one written out here.
 */
#include <gtest/gtest.h>

#include "build_config.hpp"
#include "service/service_url.hpp"

namespace mirvo {
namespace {

TEST(ServiceUrl, PutsThePathDirectlyAfterTheApiBase)
{
    const ServiceEndpoint service { std::string(API_BASE), {} };
    EXPECT_EQ(API_BASE, std::string(SERVICE_ORIGIN) + "/api");
    EXPECT_EQ(service_url(service, SIGN_IN_PATH), std::string(SERVICE_ORIGIN) + "/api/auth/login");
    EXPECT_EQ(service_url(service, MEETINGS_PATH), std::string(SERVICE_ORIGIN) + "/api/meetings");
    EXPECT_EQ(service_url({ "https://mirvo.ru/api", {} }, SIGN_IN_PATH), "https://mirvo.ru/api/auth/login");
}

} // namespace
} // namespace mirvo
