// The Windows shell with the WebView2 SDK's own loader beside it, on a system that has no
// WebView2 runtime (Wine): the loader finds none, and the shell says so and ends.

#include <gtest/gtest.h>

#include "platform/windows/wide_text.hpp"
#include "windows/webview/shell_test_support.hpp"

namespace mirvo {
namespace {

using namespace mirvo::testing;

TEST(MissingRuntime, TheSdksLoaderFindsNoRuntimeAndTheShellSaysSoInABox)
{
    for (const int answer : { IDNO, IDYES }) {
        RecordingOpener opener;
        bool tray_built = false;
        BoxAnswerer user(wide_text(NOTICE_TITLE), answer);
        const Watchdog watchdog(std::chrono::seconds(120));
        const auto ended
            = run_shell(0, nullptr, opener, test_config([&](WindowShell&) { tray_built = true; }, [](auto&&...) {}));
        const auto seen = user.seen();

        ASSERT_FALSE(ended);
        EXPECT_NE(ended.error().find("0x80070002"), std::string::npos) << ended.error();
        ASSERT_TRUE(seen) << "no box";
        EXPECT_EQ(utf8_text(seen->text), NOTICE_TEXT);
        EXPECT_FALSE(seen->program_window_shown);
        EXPECT_EQ(
            opener.opened, answer == IDYES ? std::vector<std::string> { NOTICE_HELP } : std::vector<std::string> {});
        EXPECT_FALSE(tray_built);
        EXPECT_EQ(FindWindowW(TEST_WINDOW_CLASS, nullptr), nullptr);
    }
}

} // namespace
} // namespace mirvo
