/*
 * Checks what would be lost by quitting and how the user is asked about it. The first tests
 * arrange an AppState and read the stake and its question text from it. The later ones send quit
 * requests to a fake shell, which holds the answer callback until the test calls answer(), so the
 * time between question and answer can be examined. Exits are only noted, which shows whether and
 * how often the guard ended the program.
 */
#include "app/quit_guard.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/quit_stake.hpp"
#include "platform/window_shell.hpp"
#include "support/idle_platform.hpp"

namespace mirvo {
namespace {

// Keeps the questions it is asked so a test can answer them, and the exits it is told.
class FakeShell : public WindowShell {
public:
    bool show_and_focus(std::string_view) override
    {
        // Counted so that a test can see the window being brought forward again.
        ++m_shown;
        return true;
    }
    void exit(int code) override { m_exits.push_back(code); }
    void ask(const ShellQuestion& question, std::function<void(bool go)> answered) override
    {
        m_questions.push_back(question);
        m_answer = std::move(answered);
    }

    // Answers the latest question; with none waiting, the test fails here. The callback is taken
    // out before it runs, so each question is answered once and a callback that asks again can
    // store its successor.
    void answer(bool go)
    {
        ASSERT_TRUE(m_answer);
        auto answered = std::exchange(m_answer, nullptr);
        answered(go);
    }

    int m_shown = 0;
    std::vector<int> m_exits;
    std::vector<ShellQuestion> m_questions;
    std::function<void(bool)> m_answer;
};

// These tests only need a meeting to exist; what is in it plays no part.
MeetingFile small_file() { return MeetingFile(16); }

TEST(QuitStake, NamesTheGravestLossFirst)
{
    struct Case {
        const char* what;
        bool starting;
        bool uploading;
        std::vector<std::string> kept_accounts;
        std::optional<std::string> text;
    };
    // A recording outranks an upload, and an upload outranks kept meetings. Kept meetings are
    // counted singly: "a", "b", "" and "a" again make 4, not three accounts.
    const Case cases[] = {
        { "nothing at stake", false, false, {}, std::nullopt },
        { "a recording starting", true, false, {}, "Идёт запись встречи. Если выйти сейчас, она пропадёт." },
        { "a recording beats an upload and kept meetings", true, true, { "a" },
            "Идёт запись встречи. Если выйти сейчас, она пропадёт." },
        { "an upload under way", false, true, {}, "Встреча ещё отправляется. Если выйти сейчас, она пропадёт." },
        { "an upload beats kept meetings", false, true, { "a", "b" },
            "Встреча ещё отправляется. Если выйти сейчас, она пропадёт." },
        { "one kept meeting of nobody", false, false, { "" }, "Неотправленных встреч: 1. Если выйти, они пропадут." },
        { "kept meetings of every account count", false, false, { "a", "b", "", "a" },
            "Неотправленных встреч: 4. Если выйти, они пропадут." },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        AppState state;
        state.recording.starting = item.starting;
        for (const std::string& account : item.kept_accounts)
            state.kept.keep(account, small_file());
        const auto expect_text = [&] {
            const auto stake = quit_stake(state);
            // Compares presence first, so the expected text is read only when there is one. A
            // failed assertion leaves just this lambda, and the loop goes on to the next case.
            ASSERT_EQ(stake.has_value(), item.text.has_value());
            if (stake) {
                EXPECT_EQ(quit_question_text(*stake), *item.text);
            }
        };

        if (item.uploading) {
            // Under way for as long as its share is counted.
            const auto upload = state.upload.track();
            expect_text();
        } else {
            expect_text();
        }
    }
}

TEST(QuitStake, AMeetingTakenOutForSendingIsNoLongerKeptButItsUploadIs)
{
    AppState state;
    state.kept.keep("a", small_file());
    auto taken = state.kept.take_oldest("a");
    ASSERT_TRUE(taken);
    // The meeting now lives only in `taken`: it is no longer kept and no upload is counted, so
    // nothing is at stake until one is tracked.
    EXPECT_FALSE(quit_stake(state));
    auto upload = state.upload.track();
    ASSERT_TRUE(quit_stake(state));
    EXPECT_EQ(quit_stake(state)->kind, QuitStake::Kind::upload);
}

TEST(QuitStake, AStoppedMeetingIsAtStakeUntilItsUploadOrKeepingLetsGo)
{
    // Taken out of the slot by its stop, its file being finished, no upload counted yet: only
    // the hold, let go once the meeting is uploaded or kept, still says it is on its way.
    AppState state;
    test::IgnoringSleepInhibitor sleep;
    state.awake.hold(sleep);
    ASSERT_TRUE(quit_stake(state));
    EXPECT_EQ(quit_stake(state)->kind, QuitStake::Kind::upload);

    // The slot is idle, so following it lets the hold go, and the stake goes with it.
    state.awake.follow(state.recording, sleep);
    EXPECT_FALSE(quit_stake(state));
}

TEST(QuitGuard, EndsAtOnceWhenNothingIsAtStake)
{
    AppState state;
    QuitGuard quit(state);
    FakeShell shell;

    quit.request(shell);

    EXPECT_EQ(shell.m_exits, std::vector<int> { 0 });
    EXPECT_TRUE(shell.m_questions.empty());
}

TEST(QuitGuard, AsksFirstWithStayAsTheDefaultAndEndsOnlyOnGo)
{
    AppState state;
    state.recording.starting = true;
    QuitGuard quit(state);
    FakeShell shell;

    quit.request(shell);
    ASSERT_EQ(shell.m_questions.size(), 1u);
    EXPECT_EQ(shell.m_questions[0].text, "Идёт запись встречи. Если выйти сейчас, она пропадёт.");
    EXPECT_EQ(shell.m_questions[0].stay_button, "Остаться");
    EXPECT_EQ(shell.m_questions[0].go_button, "Выйти");
    EXPECT_TRUE(shell.m_exits.empty());

    // Staying must leave the guard ready to ask again, which the next request shows.
    shell.answer(false);
    EXPECT_TRUE(shell.m_exits.empty());

    // Asked again after staying, and this time the user goes.
    quit.request(shell);
    // The shell never clears its list, so two means one question for each request.
    ASSERT_EQ(shell.m_questions.size(), 2u);
    shell.answer(true);
    EXPECT_EQ(shell.m_exits, std::vector<int> { 0 });
}

TEST(QuitGuard, ASecondRequestWhileAskingAsksNothingMore)
{
    AppState state;
    state.kept.keep("", small_file());
    QuitGuard quit(state);
    FakeShell shell;

    quit.request(shell);
    // Taken after the first request, so that only what the repeated requests do is measured.
    const int shown = shell.m_shown;
    quit.request(shell);
    quit.request(shell);

    EXPECT_EQ(shell.m_questions.size(), 1u);
    EXPECT_GT(shell.m_shown, shown); // the window with its question comes forward
    EXPECT_TRUE(shell.m_exits.empty());
    shell.answer(true);
    // Three requests and one answer end in a single exit.
    EXPECT_EQ(shell.m_exits, std::vector<int> { 0 });
}

TEST(QuitGuard, TheStakeIsLookedAtWhenAskedNotWhenCreated)
{
    AppState state;
    QuitGuard quit(state);
    FakeShell shell;
    // Set after the guard was built, so a question can only come from reading the state at the
    // time of the request.
    state.recording.starting = true;
    quit.request(shell);
    EXPECT_EQ(shell.m_questions.size(), 1u);
    shell.answer(false);

    // With the stake gone the next request ends at once: the earlier question leaves nothing
    // behind.
    state.recording.starting = false;
    quit.request(shell);
    EXPECT_EQ(shell.m_exits, std::vector<int> { 0 });
}

} // namespace
} // namespace mirvo
