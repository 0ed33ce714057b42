// The Windows shell against a stand-in of the WebView2 runtime (webview2_standin), which sits
// beside this test in the place of the SDK's loader.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/wide_text.hpp"
#include "windows/webview/shell_test_support.hpp"
#include "windows/webview/standin/standin_runtime.hpp"

namespace mirvo {
namespace {

using namespace mirvo::testing;

// Bounds one whole run of the shell. When it passes, Watchdog ends the process with code 3, so the
// remaining tests do not run either.
constexpr auto LIMIT = std::chrono::seconds(60);

class WebViewShellTest : public ::testing::Test {
protected:
    // The Runtime is shared by the whole process, so without this a test would see what an earlier
    // one recorded or set.
    void SetUp() override { standin::runtime().reset(); }

    // Runs the shell; `on_loaded` acts once the page has loaded, then the shell is ended.
    std::expected<int, std::string> run(std::function<void(WindowShell&)> on_loaded, CommandHandler handler = {})
    {
        // Tests that are not about commands get a handler that answers null at once.
        if (!handler)
            handler = [](std::string_view, const nlohmann::json&, std::function<void(CommandAnswer)> answer) {
                answer(nullptr);
            };
        // Made before the shell starts and destroyed after it returns, so the limit covers the
        // start, the message loop and the end.
        const Watchdog watchdog(LIMIT);
        return run_shell(0, nullptr, opener,
            test_config(
                [on_loaded = std::move(on_loaded)](WindowShell& shell) {
                    // A failed ASSERT inside on_loaded returns from that function alone, so the
                    // exit below still runs and the shell ends. The code 7 tells this end from a
                    // closed window's 0.
                    on_loaded(shell);
                    shell.exit(7);
                },
                std::move(handler)));
    }

    // Belongs to the fixture and so outlives the shell: a test can read what was opened after
    // run() returns.
    RecordingOpener opener;
};

std::wstring message(std::string_view utf8) { return wide_text(utf8); }

// Parsed, so a comparison does not depend on the order of keys or on spacing. at() throws when
// there are too few answers, which fails the test.
nlohmann::json posted(std::size_t at) { return nlohmann::json::parse(utf8_text(standin::runtime().posted.at(at))); }

TEST_F(WebViewShellTest, TheWindowHasThePagesSizeFixedItsTitleAndIconAndTheViewFillsIt)
{
    // Declared outside the lambda so that the handle can be checked once the shell has ended.
    HWND window = nullptr;
    const auto ended = run([&](WindowShell&) {
        window = standin::runtime().parent;
        ASSERT_TRUE(IsWindow(window));
        RECT client {};
        GetClientRect(window, &client);
        EXPECT_EQ(client.right - client.left, 380); // Wine's displays here are at 96 dots per inch
        EXPECT_EQ(client.bottom - client.top, 520);
        const RECT bounds = standin::runtime().bounds;
        // Both rectangles are in client coordinates and start at 0, 0, so equal means that the
        // view covers the whole client area.
        EXPECT_TRUE(EqualRect(&bounds, &client));
        EXPECT_TRUE(IsWindowVisible(window));
        // test_config sets resizable to false, which has to take away the maximize button as well
        // as the resizing border.
        const auto style = GetWindowLongPtrW(window, GWL_STYLE);
        EXPECT_FALSE(style & WS_THICKFRAME) << "a border that resizes";
        EXPECT_FALSE(style & WS_MAXIMIZEBOX);
        EXPECT_TRUE(style & WS_CAPTION);
        wchar_t title[64] {};
        GetWindowTextW(window, title, 64);
        EXPECT_EQ(std::wstring(title), L"Mirvo — запись встреч");
        // WM_GETICON answers 0 for a window that was given no icon of that size.
        EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
        EXPECT_GE(standin::runtime().focus_moves, 1) << "the page has the keyboard";
    });
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ(*ended, 7);
    // The controller has to be closed by the time run_shell returns.
    EXPECT_TRUE(standin::runtime().closed);
    EXPECT_FALSE(IsWindow(window)) << "the window outlived the shell";
}

TEST_F(WebViewShellTest, ARuntimeWithoutControllerOptionsStillShowsThePage)
{
    // The environment now refuses ICoreWebView2Environment10, so the shell has to take the plain
    // controller call. That call cannot ask for private mode, hence in_private stays false while
    // the page is still navigated to.
    standin::runtime().offers_options = false;
    const auto ended = run([](WindowShell&) {
        EXPECT_FALSE(standin::runtime().in_private);
        EXPECT_EQ(standin::runtime().navigations.size(), 1u);
    });
    ASSERT_TRUE(ended) << ended.error();
}

TEST_F(WebViewShellTest, ShowAndFocusKnowsTheWindowByItsLabelOnly)
{
    // The label in test_config is "main". "Main" shows that case counts, and "settings" that an
    // unknown label is refused instead of falling back to the one window.
    const auto ended = run([](WindowShell& shell) {
        EXPECT_TRUE(shell.show_and_focus("main"));
        EXPECT_FALSE(shell.show_and_focus("Main"));
        EXPECT_FALSE(shell.show_and_focus("settings"));
    });
    ASSERT_TRUE(ended) << ended.error();
}

// Closing the window (its title bar's button sends WM_CLOSE) goes to the program's close handler
// where it has one, and the window stays; without one, the window goes and the shell ends with 0.
TEST_F(WebViewShellTest, ClosingTheWindowAsksTheCloseHandlerOrEndsTheShell)
{
    for (const bool handled : { true, false }) {
        // SetUp runs once for the test, not for each turn of this loop.
        standin::runtime().reset();
        HWND window = nullptr;
        bool kept = false;
        int asked = 0;
        auto config = test_config(
            [&](WindowShell& shell) {
                window = standin::runtime().parent;
                // SendMessageW returns after the window has dealt with the message, so the next
                // line already sees whether the window survived.
                SendMessageW(window, WM_CLOSE, 0, 0);
                kept = IsWindow(window) && IsWindowVisible(window);
                // Without a close handler the shell has to end by itself. Calling exit(7) there
                // would hide the 0 that is checked below.
                if (kept)
                    shell.exit(7);
            },
            [](auto&&...) {});
        // test_config leaves close_requested empty, which is the second case.
        if (handled)
            config.close_requested = [&](WindowShell&) { ++asked; };
        const Watchdog watchdog(LIMIT);
        const auto ended = run_shell(0, nullptr, opener, std::move(config));

        ASSERT_TRUE(ended) << ended.error();
        EXPECT_EQ(kept, handled);
        EXPECT_EQ(asked, handled ? 1 : 0);
        EXPECT_EQ(*ended, handled ? 7 : 0);
        EXPECT_FALSE(IsWindow(window)) << "the window outlived the shell";
    }
}

TEST_F(WebViewShellTest, AsksForTheEntryPageAndEveryRequestAndKeepsTheBrowserOutOfSight)
{
    const auto ended = run([](WindowShell&) {
        const auto& asked = standin::runtime();
        // The host is the page_scheme of test_config, "mirvo", with ".localhost" after it.
        // Comparing the whole list also shows that nothing else was navigated to.
        EXPECT_EQ(asked.navigations, std::vector<std::wstring> { L"https://mirvo.localhost/index.html" });
        ASSERT_EQ(asked.filters.size(), 1u);
        // This filter sends requests for other hosts to the shell too, which lets it refuse them.
        EXPECT_EQ(asked.filters[0].uri, L"*");
        EXPECT_EQ(asked.filters[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        // Compared as a whole map: a setting left out by the shell fails the test, and so does one
        // it touches that is not listed, such as IsBuiltInErrorPageEnabled.
        const std::map<std::string, BOOL> settings = {
            { "AreDefaultContextMenusEnabled", FALSE },
            { "AreDevToolsEnabled", FALSE },
            { "AreHostObjectsAllowed", FALSE },
            { "IsScriptEnabled", TRUE },
            { "IsStatusBarEnabled", FALSE },
            { "IsWebMessageEnabled", TRUE },
            { "IsZoomControlEnabled", FALSE },
        };
        EXPECT_EQ(asked.settings, settings);
        EXPECT_TRUE(asked.in_private) << "the page's profile would be kept on disk";
        EXPECT_TRUE(asked.user_data_folder.ends_with(L"\\ru.mirvo.shelltest\\WebView2"))
            << utf8_text(asked.user_data_folder);
        ASSERT_EQ(asked.document_scripts.size(), 1u);
        const auto& script = asked.document_scripts[0];
        EXPECT_NE(script.find(L"location.origin !== \"https://mirvo.localhost\""), std::wstring::npos);
        EXPECT_NE(script.find(L"Object.defineProperty(window, \"mirvo\""), std::wstring::npos);
    });
    ASSERT_TRUE(ended) << ended.error();
}

TEST_F(WebViewShellTest, ServesThePagesFilesWithTheirTypesAndNothingElse)
{
    // The page_files of test_config gives the entry page for an unknown path, so favicon.ico and
    // the path with ".." come back as 200 with that page's body. The styles.css row with ?v=2#top
    // would get the entry page too if the query stayed in the path. The 403 rows differ from the
    // page's origin in host, scheme or port.
    const struct {
        std::wstring uri;
        int status;
        std::string body_of; // the page's file whose body comes back, or empty
    } cases[] = {
        { L"https://mirvo.localhost/index.html", 200, "/index.html" },
        { L"https://mirvo.localhost/main.js", 200, "/main.js" },
        { L"https://mirvo.localhost/styles.css", 200, "/styles.css" },
        { L"https://mirvo.localhost/styles.css?v=2#top", 200, "/styles.css" },
        { L"https://mirvo.localhost/", 200, "/index.html" },
        { L"https://mirvo.localhost/favicon.ico", 200, "/index.html" },
        { L"https://mirvo.localhost/../etc/passwd", 200, "/index.html" },
        { L"https://example.com/main.js", 403, "" },
        { L"https://mirvo.localhost.example.com/index.html", 403, "" },
        { L"http://mirvo.localhost/index.html", 403, "" },
        { L"https://mirvo.localhost:8443/index.html", 403, "" },
        { L"file:///C:/windows/win.ini", 403, "" },
        { L"data:text/html,<p>x</p>", 403, "" },
    };
    const auto page = test_page();
    const auto ended = run([&](WindowShell&) {
        for (const auto& [uri, status, body_of] : cases) {
            const auto response = standin::runtime().request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
            const auto shown = utf8_text(uri);
            // False would mean that the shell set no response and left the request to the runtime.
            ASSERT_TRUE(response.answered) << shown;
            EXPECT_EQ(response.status, status) << shown;
            // A refused request must carry no content, not even the entry page that unknown paths
            // get.
            if (body_of.empty()) {
                EXPECT_EQ(response.body, "") << shown;
                continue;
            }
            const auto& file = page.at(body_of);
            EXPECT_EQ(response.body, file.content) << shown;
            // Compared whole, so a further header in the response fails the test.
            EXPECT_EQ(response.headers, wide_text("Content-Type: " + file.content_type)) << shown;
        }
    });
    ASSERT_TRUE(ended) << ended.error();
}

TEST_F(WebViewShellTest, KeepsTheViewOnThePageAndSendsLinksForANewWindowToTheBrowser)
{
    // The page's own address stays, with or without a fragment. The host that merely begins with
    // mirvo.localhost is there to catch a comparison by prefix.
    const struct {
        std::wstring uri;
        bool stays;
    } navigations[] = {
        { L"https://mirvo.localhost/index.html", true },
        { L"https://mirvo.localhost/index.html#signin", true },
        { L"https://mirvo.ru/app", false },
        { L"https://mirvo.localhost.example.com/", false },
        { L"file:///C:/", false },
        { L"about:blank", false },
    };
    // An address goes to the opener when the user asked for it and its scheme is one of http,
    // https, mailto or tel. The last row has such a scheme but is the program's own page, so it is
    // not opened.
    const struct {
        std::wstring uri;
        bool by_user;
        bool opened;
    } windows[] = {
        { L"https://mirvo.ru/app", true, true },
        { L"http://example.com/", true, true },
        { L"mailto:help@mirvo.ru", true, true },
        { L"tel:+70000000000", true, true },
        { L"https://mirvo.ru/app", false, false }, // a script's window.open, not a click
        { L"file:///C:/windows/", true, false },
        { L"javascript:alert(1)", true, false },
        { L"https://mirvo.localhost/index.html", true, false },
    };
    std::vector<std::string> expected_opened;
    const auto ended = run([&](WindowShell&) {
        for (const auto& [uri, stays] : navigations)
            EXPECT_EQ(standin::runtime().navigate_from_page(uri, true), stays) << utf8_text(uri);
        for (const auto& [uri, by_user, opened] : windows) {
            // Handled is expected in each row, opened or not: it keeps the runtime from making a
            // window of its own.
            EXPECT_TRUE(standin::runtime().open_window_from_page(uri, by_user).handled) << utf8_text(uri);
            if (opened)
                expected_opened.push_back(utf8_text(uri));
        }
    });
    ASSERT_TRUE(ended) << ended.error();
    // The whole list in order. The navigations refused above are not in it, so a refused
    // navigation must not be passed on to the opener.
    EXPECT_EQ(opener.opened, expected_opened);
}

TEST_F(WebViewShellTest, CarriesCallsToTheHandlerAndAnswersWithTheirIds)
{
    struct Call {
        std::string name;
        nlohmann::json args;
    };
    // Filled by the handler in the order of the calls, and checked after the shell has ended.
    std::vector<Call> calls;
    std::function<void(CommandAnswer)> held; // answered after the handler returned, as a task's is
    std::function<void(CommandAnswer)> outliving; // answered once the shell has gone
    const auto handler
        = [&](std::string_view name, const nlohmann::json& args, std::function<void(CommandAnswer)> answer) {
              calls.push_back({ std::string(name), args });
              if (name == "login")
                  held = std::move(answer);
              else if (name == "stop_record")
                  outliving = std::move(answer);
              else if (name == "is_logged_in")
                  answer(false);
              else
                  answer(std::unexpected("Command " + std::string(name) + " not found"));
          };
    const std::wstring page = L"https://mirvo.localhost/index.html";
    const auto ended = run(
        [&](WindowShell&) {
            auto& runtime = standin::runtime();
            runtime.post_from_page(page, message(R"({"id":"d1.1","command":"is_logged_in","args":{}})"));
            runtime.post_from_page(
                page, message(R"({"id":"d1.2","command":"login","args":{"email":"я@почта.рф","password":"x"}})"));
            // Differs from "login" by a capital letter and leaves out args: the name must reach
            // the handler as written, and the arguments as an empty object.
            runtime.post_from_page(page, message(R"({"id":"d1.3","command":"Login"})"));
            runtime.post_from_page(page, message(R"({"id":"d1.4","command":"stop_record","args":{}})"));
            ASSERT_EQ(runtime.posted.size(), 2u) << "answers to login and stop_record are not in yet";
            // Now d1.2 is answered, after d1.3, so the answers are posted in the order d1.1, d1.3,
            // d1.2. The markup in the token must come through as plain data.
            held(nlohmann::json { { "token", "</script><script>alert(1)</script>" } });
            ASSERT_EQ(runtime.posted.size(), 3u);
        },
        handler);
    // Has to come before the next line: if the shell did not start, outliving is empty, and
    // calling it would throw.
    ASSERT_TRUE(ended) << ended.error();
    outliving(nullptr); // its page has gone with the shell: dropped

    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].name, "login");
    EXPECT_EQ(calls[1].args, (nlohmann::json { { "email", "я@почта.рф" }, { "password", "x" } }));
    EXPECT_EQ(calls[2].args, nlohmann::json::object()) << "a call without arguments has an empty object";
    EXPECT_EQ(posted(0), (nlohmann::json { { "id", "d1.1" }, { "ok", true }, { "value", false } }));
    // An error from the handler comes back with ok false and error in the place of value.
    EXPECT_EQ(
        posted(1), (nlohmann::json { { "id", "d1.3" }, { "ok", false }, { "error", "Command Login not found" } }));
    EXPECT_EQ(posted(2),
        (nlohmann::json {
            { "id", "d1.2" }, { "ok", true }, { "value", { { "token", "</script><script>alert(1)</script>" } } } }));
    // Still three: the late answer to d1.4 added nothing.
    EXPECT_EQ(standin::runtime().posted.size(), 3u);
}

TEST_F(WebViewShellTest, RefusesCallsFromAnyOtherSourceAndMalformedOnes)
{
    // The first three rows are well-formed calls, so their source alone is the reason for refusal.
    // The last three come from the right page: a message that is not a string, an array in place
    // of an object, and a command that is a number.
    const struct {
        std::wstring source;
        std::wstring message;
        bool json_only;
        std::string refusal;
    } cases[] = {
        { L"https://example.com/", L"{\"id\":\"x.1\",\"command\":\"logout\"}", false,
            "Command calls are accepted only from the program's own page" },
        { L"https://mirvo.localhost.example.com/index.html", L"{\"id\":\"x.2\",\"command\":\"logout\"}", false,
            "Command calls are accepted only from the program's own page" },
        { L"", L"{\"id\":\"x.3\",\"command\":\"logout\"}", false,
            "Command calls are accepted only from the program's own page" },
        { L"https://mirvo.localhost/index.html", L"{\"command\":\"logout\"}", true, "Malformed command call" },
        { L"https://mirvo.localhost/index.html", L"[\"logout\"]", false, "Malformed command call" },
        { L"https://mirvo.localhost/index.html", L"{\"id\":\"x.4\",\"command\":5}", false, "Malformed command call" },
    };
    int handled = 0;
    const auto ended = run(
        [&](WindowShell&) {
            for (const auto& [source, text, json_only, refusal] : cases)
                standin::runtime().post_from_page(source, text, json_only);
        },
        [&](std::string_view, const nlohmann::json&, std::function<void(CommandAnswer)> answer) {
            ++handled;
            answer(nullptr);
        });
    ASSERT_TRUE(ended) << ended.error();
    // A refused call must not reach the program's handler at all.
    EXPECT_EQ(handled, 0);
    // One refusal for each message. Asserted before the loop, which reads the answers by index.
    ASSERT_EQ(standin::runtime().posted.size(), std::size(cases));
    // No refusal has an id, not even the one for x.4, whose message did give one.
    for (std::size_t at = 0; at < std::size(cases); ++at)
        EXPECT_EQ(posted(at), (nlohmann::json { { "ok", false }, { "error", cases[at].refusal } })) << at;
}

// The runtime missing or failing to start: the box, with no window of the program left under it,
// the download page on Yes, and the shell's description of what failed.
TEST_F(WebViewShellTest, ARuntimeThatCannotStartIsReportedInABoxAndEndsTheShell)
{
    // Each row fails one stage and leaves the others at S_OK. The code in the text is that HRESULT
    // in hex: ERROR_FILE_NOT_FOUND is 2, so HRESULT_FROM_WIN32 makes 0x80070002 of it.
    const struct {
        HRESULT at_once, environment, controller;
        int answer;
        std::string described;
    } cases[] = {
        { HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK, S_OK, IDYES, "could not be found (0x80070002)" },
        { HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK, S_OK, IDNO, "could not be found (0x80070002)" },
        { S_OK, E_ACCESSDENIED, S_OK, IDNO, "could not be started (0x80070005)" },
        { S_OK, S_OK, E_FAIL, IDYES, "could not make the web view (0x80004005)" },
    };
    for (const auto& [at_once, environment, controller, answer, described] : cases) {
        // Comes before the failures are set, since it puts them back to S_OK.
        standin::runtime().reset();
        standin::runtime().fail_at_once = at_once;
        standin::runtime().fail_environment = environment;
        standin::runtime().fail_controller = controller;
        RecordingOpener box_opener;
        bool tray_built = false;
        // Started before the shell, because the message box holds up this thread until someone
        // answers it.
        BoxAnswerer user(wide_text(NOTICE_TITLE), answer);
        const Watchdog watchdog(LIMIT);
        const auto ended = run_shell(
            0, nullptr, box_opener, test_config([&](WindowShell&) { tray_built = true; }, [](auto&&...) {}));
        // Stops and joins the answering thread. If no box came up, this ends its polling and gives
        // an empty result instead of waiting on.
        const auto seen = user.seen();

        ASSERT_FALSE(ended) << described;
        // Looks for a part of the error, so the wording around it may change.
        EXPECT_NE(ended.error().find(described), std::string::npos) << ended.error();
        ASSERT_TRUE(seen) << "no box for " << described;
        EXPECT_EQ(utf8_text(seen->text), NOTICE_TEXT);
        EXPECT_FALSE(seen->program_window_shown) << "a window of the program under the box";
        EXPECT_EQ(box_opener.opened,
            answer == IDYES ? std::vector<std::string> { NOTICE_HELP } : std::vector<std::string> {});
        // The tray step waits for a loaded page, and here no page was ever reached.
        EXPECT_FALSE(tray_built);
        EXPECT_EQ(FindWindowW(TEST_WINDOW_CLASS, nullptr), nullptr) << "a window of the program left";
    }
}

} // namespace
} // namespace mirvo
