/*
 * Presses tray menu items against a mocked window shell, opener and tray factory, and checks which
 * call each one causes. create_tray hands a spec and a handler to the factory; the recording
 * factory keeps both, so a test can inspect the spec and call the handler as a real icon would.
 * Other tests call handle_tray_menu directly with an item's id. Strict mocks fail on a call nobody
 * expected, so doing nothing is checked as firmly as doing something.
 */
#include "app/tray_menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/quit_guard.hpp"
#include "app/stored_files.hpp"
#include "build_config.hpp"
#include "platform/opener.hpp"
#include "platform/window_shell.hpp"

namespace mirvo {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Return;
using ::testing::StrictMock;

class MockShell : public WindowShell {
public:
    MOCK_METHOD(bool, show_and_focus, (std::string_view label), (override));
    MOCK_METHOD(void, exit, (int code), (override));
    // No test here expects this call, so a quit that asks its question instead of exiting fails
    // under StrictMock.
    MOCK_METHOD(void, ask, (const ShellQuestion& question, std::function<void(bool go)> answered), (override));
};

class MockOpener : public Opener {
public:
    MOCK_METHOD(void, open, (std::string_view uri), (override));
};

// Keeps what the tray was created with, so a test can look at it and press its items.
class RecordingFactory : public TrayIconFactory {
public:
    std::expected<std::unique_ptr<TrayIcon>, std::string> create(
        const TrayIconSpec& spec, TrayMenuHandler handler) override
    {
        // Both are kept before the failure check, so they can be looked at even when creation is
        // made to fail.
        m_spec = spec;
        m_handler = std::move(handler);
        if (!m_failure.empty())
            return std::unexpected(m_failure);
        return std::make_unique<TrayIcon>();
    }

    TrayIconSpec m_spec;
    TrayMenuHandler m_handler;
    // Empty means success; any other text becomes the error that create returns.
    std::string m_failure;
};

TEST(TrayMenu, HasTheThreeItemsInOrder)
{
    // ElementsAre fixes the number and order of the items as well as their fields, so an added or
    // moved item fails here.
    EXPECT_THAT(tray_menu_items(),
        ElementsAre(AllOf(Field(&TrayMenuItem::id, "open"), Field(&TrayMenuItem::text, "Открыть Mirvo")),
            AllOf(Field(&TrayMenuItem::id, "site"), Field(&TrayMenuItem::text, "Мои встречи (сайт)")),
            AllOf(Field(&TrayMenuItem::id, "quit"), Field(&TrayMenuItem::text, "Выход"))));
}

TEST(TrayMenu, EachItemAsksForExactlyItsOneThing)
{
    struct Case {
        const char* what;
        std::string_view id;
        // A plain function pointer takes only lambdas without captures, so a case can reach
        // nothing but the mocks handed to it.
        void (*expect)(MockShell& shell, MockOpener& opener);
    };
    const Case cases[] = {
        { "open shows and focuses the main window", "open",
            [](MockShell& shell, MockOpener&) {
                EXPECT_CALL(shell, show_and_focus(std::string_view("main"))).WillOnce(Return(true));
            } },
        { "open without the window reports nothing", "open",
            [](MockShell& shell, MockOpener&) {
                EXPECT_CALL(shell, show_and_focus(std::string_view("main"))).WillOnce(Return(false));
            } },
        { "site opens the web application", "site",
            [](MockShell&, MockOpener& opener) { EXPECT_CALL(opener, open(APP_URL)); } },
        { "quit with nothing at stake ends the program with code 0", "quit",
            [](MockShell& shell, MockOpener&) { EXPECT_CALL(shell, exit(0)); } },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        // Fresh strict mocks per case: any other call fails it, and a missing one fails it when
        // they go at the end of the iteration.
        StrictMock<MockShell> shell;
        StrictMock<MockOpener> opener;
        AppState state;
        // A fresh state has nothing at stake, which is why the quit case reaches exit(0) without a
        // question.
        QuitGuard quit(state);
        // Expectations must be in place before the item is handled, or the strict mocks would
        // reject the very call the case wants.
        item.expect(shell, opener);
        handle_tray_menu(item.id, shell, opener, quit);
    }
}

TEST(TrayMenu, OtherIdsDoNothing)
{
    StrictMock<MockShell> shell;
    StrictMock<MockOpener> opener;
    AppState state;
    QuitGuard quit(state);
    // Ids match whole and exactly: other case, stray spaces, a cut-off id, the window's label and
    // an item's visible text are all ignored.
    for (std::string_view id : { "", "Open", "open ", " quit", "QUIT", "sit", "main", "Выход", "0" })
        handle_tray_menu(id, shell, opener, quit);
}

TEST(TrayMenu, CreatesTheTrayWithTheIconTooltipAndMenu)
{
    StrictMock<MockShell> shell;
    StrictMock<MockOpener> opener;
    RecordingFactory factory;
    AppState state;
    QuitGuard quit(state);

    auto tray = create_tray(factory, shell, opener, quit);

    ASSERT_TRUE(tray.has_value());
    EXPECT_NE(*tray, nullptr);
    const TrayIconSpec& spec = factory.m_spec;
    EXPECT_EQ(spec.tooltip, "Mirvo — запись встреч");
    EXPECT_EQ(spec.app_id, APP_IDENTIFIER);
    EXPECT_EQ(spec.title, PRODUCT_NAME);
    EXPECT_EQ(spec.image.width, 32);
    EXPECT_EQ(spec.image.height, 32);
    EXPECT_EQ(spec.image.rgba.size(), 32u * 32u * 4u);
    // The same address after the spec was copied into the factory shows that the image refers to
    // the stored pixels and holds no copy. Its size is 32 * 32 * 4 = 4096 bytes.
    EXPECT_EQ(spec.image.rgba.data(), stored::icon_32_rgba().data());
    // An assertion rather than an expectation, because the loop indexes both lists by this size.
    ASSERT_EQ(spec.menu.size(), tray_menu_items().size());
    for (std::size_t i = 0; i < spec.menu.size(); ++i) {
        EXPECT_EQ(spec.menu[i].id, tray_menu_items()[i].id);
        EXPECT_EQ(spec.menu[i].text, tray_menu_items()[i].text);
    }
    // The icon's own activation names a menu item by id, so it must stay equal to the id of the
    // opening item.
    EXPECT_EQ(spec.activate_item, "open");
}

TEST(TrayMenu, CreatedTrayRoutesChoicesToTheHandler)
{
    StrictMock<MockShell> shell;
    StrictMock<MockOpener> opener;
    RecordingFactory factory;
    AppState state;
    QuitGuard quit(state);
    auto tray = create_tray(factory, shell, opener, quit);
    // Calling an empty std::function throws, so the test stops here if no handler arrived.
    ASSERT_TRUE(factory.m_handler);

    ::testing::InSequence order;
    // The sequence makes the order count: the three calls must come as the items are pressed, and
    // "unknown" between them must cause none.
    EXPECT_CALL(opener, open(APP_URL));
    EXPECT_CALL(shell, show_and_focus(std::string_view("main"))).WillOnce(Return(true));
    EXPECT_CALL(shell, exit(0));
    factory.m_handler("site");
    factory.m_handler("unknown");
    factory.m_handler("open");
    factory.m_handler("quit");
}

TEST(TrayMenu, FailureToCreateTheTrayIsPassedOn)
{
    StrictMock<MockShell> shell;
    StrictMock<MockOpener> opener;
    RecordingFactory factory;
    factory.m_failure = "Не удалось создать значок в области уведомлений: no session bus";
    AppState state;
    QuitGuard quit(state);

    auto tray = create_tray(factory, shell, opener, quit);

    ASSERT_FALSE(tray.has_value());
    EXPECT_EQ(tray.error(), factory.m_failure);
}

} // namespace
} // namespace mirvo
