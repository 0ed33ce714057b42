#include <optional>

#include <gtest/gtest.h>

#include "service/upload_progress.hpp"

namespace mirvo {
namespace {

// Two calls sending at once count as one upload of both bodies; a call stays counted between
// its bodies, so that the page never sees its upload end before the call does.
TEST(UploadProgress, CountsEveryCallFromItsStartToItsEnd)
{
    UploadProgress progress;
    EXPECT_EQ(progress.percent(), std::nullopt);
    {
        auto first = progress.track();
        EXPECT_EQ(progress.percent(), 0) << "connecting";
        first.begin(1000);
        first.sent(999);
        EXPECT_EQ(progress.percent(), 99) << "100 only once every byte went";
        {
            auto second = progress.track();
            second.begin(3000);
            second.sent(1000);
            EXPECT_EQ(progress.percent(), 49);
            second.sent(3000);
            first.sent(1000);
            EXPECT_EQ(progress.percent(), 100);
        }
        first.begin(200);
        EXPECT_EQ(progress.percent(), 0) << "the next body of the same call";
        first.sent(50);
        EXPECT_EQ(progress.percent(), 25);
    }
    EXPECT_EQ(progress.percent(), std::nullopt);
}

} // namespace
} // namespace mirvo
