/*
 * Runs the recording and upload commands end to end through CommandDispatch, with a fake
 * microphone, a scripted service and a logged sleep hold around them. A test signs in, records,
 * queues the service's next answers and stops; the stop uploads the file, and a meeting that gets
 * no 2xx answer waits for send_kept. Answers have to be queued before the command that uses them,
 * because an empty queue means 201. Upload and sign-in numbers run on through a whole test, so an
 * expected id or token depends on what was sent before it.
 */
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_dispatch.hpp"
#include "app/command_table.hpp"
#include "support/idle_platform.hpp"
#include "support/noted_sleep_inhibitor.hpp"
#include "support/scripted_transport.hpp"
#include "support/wav_reference.hpp"
#include "unit/recording/fake_audio_layer.hpp"
#include "unit/recording/meeting_file_bytes.hpp"

namespace mirvo {
namespace {

using test::Script;
using test::SentRequest;

const std::string ANNA = "anna@example.ru";
const std::string BORIS = "boris@example.ru";
const std::string SERVICE_UNAVAILABLE = "Mirvo вернула ошибку (503 Service Unavailable)";
const std::string SIGN_IN_FIRST = "Сначала войдите в аккаунт";

const ServiceEndpoint SERVICE { "https://mirvo.test/api", "" };
// A service that nothing answers at: every request fails to be sent.
const ServiceEndpoint UNREACHABLE { "https://unreachable.test/api", "" };

// The whole road through the command table, as the page takes it: sign-in, a recording on a fake
// microphone, its stop, and the commands for kept meetings, against a scripted service. The
// service hands out "token-<n>" for the n-th sign-in and answers an upload with the next answer
// queued, or 201 when none is.
class KeptMeetingsTest : public ::testing::Test {
protected:
    // The microphone delivers one channel of 16-bit samples at 48000, just as record() makes them,
    // so the expected file can be encoded from the same samples one for one.
    void SetUp() override
    {
        audio.configure({ .config = InputConfig { 1, 48000, SampleFormat::i16 }, .loopback_rate = 48000 });
        transport.answer_with([this](const SentRequest& request) { return serve(request); });
    }

    Script serve(const SentRequest& request)
    {
        // Two sends can be answered at once from different threads, and both use the counters and
        // the queue.
        std::lock_guard guard(service_lock);
        if (request.url.starts_with(UNREACHABLE.api_base))
            return Script { .send_fails = true, .body = {} };
        // The sign-in number goes into the token, so a test can tell from the Authorization header
        // which sign-in a request was made under.
        if (request.url == SERVICE.api_base + "/auth/login")
            return Script { .status = 200, .body = R"({"token":"token-)" + std::to_string(++sign_ins) + R"("})" };
        // Whatever is neither unreachable nor a sign-in counts as an upload. The number is taken
        // before the answer is chosen, so a refused upload uses one up too: after one 503 the next
        // default answer carries id 2.
        ++uploads;
        if (upload_answers.empty())
            return Script { .status = 201, .body = R"({"id":)" + std::to_string(uploads) + "}" };
        auto answer = upload_answers.front();
        upload_answers.pop_front();
        return answer;
    }

    void answer_next_uploads(std::initializer_list<Script> answers)
    {
        std::lock_guard guard(service_lock);
        // New answers go behind those not used yet, so the queue is spent in the order the test
        // wrote it.
        upload_answers.insert(upload_answers.end(), answers);
    }

    static Script unavailable() { return Script { .status = 503, .body = "{}" }; }

    // A command called as the page calls it; a task's answer is waited for (30 s at most, then
    // the test fails).
    CommandResult call(std::string_view name, const ServiceEndpoint& service)
    {
        // The promise is shared with the callback, so an answer that comes after the wait below
        // has given up still has a place to go.
        auto answer = std::make_shared<std::promise<CommandResult>>();
        auto answered = answer->get_future();
        // A dispatch is made for each call because the service may differ between calls; the
        // state, the audio layer and the transport belong to the fixture and carry over.
        CommandDispatch dispatch(CommandContext { state, opener, audio, service, transport, sleep }, tasks);
        dispatch.dispatch(
            name, nlohmann::json::object(), [answer](CommandResult result) { answer->set_value(std::move(result)); });
        if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << name << " did not answer within 30 s";
            return std::unexpected("no answer");
        }
        return answered.get();
    }
    CommandResult call(std::string_view name) { return call(name, SERVICE); }

    CommandResult sign_in(const std::string& email)
    {
        // Login needs arguments, while call() sends an empty object, so the dispatch is repeated
        // here.
        auto answer = std::make_shared<std::promise<CommandResult>>();
        auto answered = answer->get_future();
        CommandDispatch dispatch(CommandContext { state, opener, audio, SERVICE, transport, sleep }, tasks);
        dispatch.dispatch("login", { { "email", email }, { "password", "secret" } },
            [answer](CommandResult result) { answer->set_value(std::move(result)); });
        EXPECT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return answered.get();
    }

    // Records `seconds` of a microphone ramp that `seed` tells apart, and returns the file the
    // service must receive for it.
    std::string record(double seconds, int seed)
    {
        // The recording is left running: the caller ends it with stop_record, and another record()
        // before that fails here because a second start is refused.
        EXPECT_EQ(call("start_record"), CommandResult(nullptr));
        // Samples are handed over only once the input runs, so that there is a stream to take
        // them.
        EXPECT_TRUE(audio.wait_for_input_running());
        std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 48000));
        std::vector<float> as_converted(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // A ramp that repeats every 1000 samples, from -10000 up to 999 * 20 - 10000 = 9980,
            // shifted by the seed. The seeds used here go up to 200, far from the limits of 16
            // bits.
            samples[i] = static_cast<std::int16_t>(static_cast<int>(i % 1000) * 20 - 10000 + seed);
            // Dividing by 32768 brings the samples into the range from -1 to 1 without rounding:
            // -10000 becomes -0.30517578125.
            as_converted[i] = static_cast<float>(samples[i]) / 32768.0f;
        }
        audio.deliver_input(testing::bytes_of(std::span<const std::int16_t>(samples)));
        // If the encoding fails, the expected file is empty and matches no upload that carries
        // audio.
        const auto file = encode_wav16(as_converted).value_or(std::vector<std::uint8_t> {});
        return { file.begin(), file.end() };
    }

    // A refused command turns into a string, which equals no number, so a comparison with a count
    // fails instead of throwing.
    nlohmann::json kept() { return call("kept_meetings").value_or("refused"); }

    std::vector<SentRequest> uploaded() const
    {
        std::vector<SentRequest> found;
        for (auto& request : transport.requests()) {
            // Sign-ins and requests to the unreachable service are left out, so the positions and
            // counts in the tests refer to uploads alone.
            if (request.url == SERVICE.api_base + "/meetings")
                found.push_back(std::move(request));
        }
        return found;
    }

    // Guards the two counters and the queue below.
    std::mutex service_lock;
    int sign_ins = 0;
    int uploads = 0;
    std::deque<Script> upload_answers;

    AppState state;
    test::IgnoringOpener opener;
    testing::FakeAudioLayer audio;
    test::NotedSleepInhibitor sleep;
    test::ScriptedTransport transport { Script {} };
    // Declared last and so destroyed first, while the members above that commands work on still
    // exist. The function given to it runs work at once, on whichever thread hands it over.
    TaskRuntime tasks { [](std::function<void()> work) { work(); } };
};

// The WAV file in an upload's form, after checking that the form around it is the meeting's.
std::string file_in(const SentRequest& request)
{
    const auto content_type = request.header("Content-Type").value_or("");
    // Without a "=" find returns npos, and npos + 1 wraps to 0, so the whole header is taken as
    // the boundary and the form is compared with that.
    const auto boundary = content_type.substr(content_type.find('=') + 1);
    const std::string head = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"meeting.wav\"\r\n"
          "Content-Type: audio/wav\r\n\r\n";
    const std::string tail = "\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"source\"\r\n\r\ndevice\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nЗапись с компьютера\r\n--" + boundary + "--\r\n";
    // Both ends are compared in full, which fixes the order of the parts as well: file, source,
    // title.
    EXPECT_TRUE(request.body.starts_with(head) && request.body.ends_with(tail));
    // In a body shorter than its frame the length below would wrap around to a huge number, or
    // substr would throw for a start past the end.
    if (request.body.size() < head.size() + tail.size())
        return {};
    return request.body.substr(head.size(), request.body.size() - head.size() - tail.size());
}

TEST_F(KeptMeetingsTest, TheNewCommandsRunWhereThePageExpectsThem)
{
    EXPECT_EQ(find_command("kept_meetings")->runs, Runs::on_main_thread);
    EXPECT_EQ(find_command("upload_progress")->runs, Runs::on_main_thread);
    EXPECT_EQ(find_command("send_kept")->runs, Runs::as_task);
    EXPECT_EQ(kept(), 0);
    EXPECT_EQ(call("upload_progress"), CommandResult(nullptr));
    EXPECT_EQ(call("send_kept"), CommandResult(nullptr)) << "signed out: nothing to send";
    // Command names are matched with their capitals, and an unknown one is answered with an error
    // like any other refusal.
    EXPECT_EQ(call("Send_kept"), CommandResult(std::unexpected("Command Send_kept not found")));
    EXPECT_TRUE(uploaded().empty());
}

TEST_F(KeptMeetingsTest, ARefusedMeetingIsSentAgainAsTheSameFile)
{
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    const auto file = record(1.5, 1);
    answer_next_uploads({ unavailable() });
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SERVICE_UNAVAILABLE)));
    EXPECT_EQ(kept(), 1);

    // The refused upload was number 1, so this one is answered with id 2.
    EXPECT_EQ(call("send_kept"), CommandResult(nlohmann::json::parse(R"({"id":2})")));
    EXPECT_EQ(kept(), 0);
    const auto requests = uploaded();
    ASSERT_EQ(requests.size(), 2u);
    // EXPECT_TRUE keeps a failure short: EXPECT_EQ would print both files, and 1.5 s is 72000
    // samples, or 144000 bytes.
    EXPECT_TRUE(file_in(requests[0]) == file);
    EXPECT_TRUE(file_in(requests[1]) == file_in(requests[0]));
    EXPECT_NE(requests[1].header("Content-Type"), requests[0].header("Content-Type")) << "a new boundary";
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer token-1");

    EXPECT_EQ(call("send_kept"), CommandResult(nullptr)) << "delivered meetings are not kept";
    EXPECT_EQ(uploaded().size(), 2u);
}

// Every way an upload can end without a 2xx answer keeps the meeting, with the page's text as
// it always was; what has nothing to send keeps nothing.
TEST_F(KeptMeetingsTest, EveryUnsuccessfulEndKeepsTheMeetingAndItsTextStays)
{
    struct Case {
        Script answer;
        std::string text;
    };
    // The fields of an answer go by position: status, whether sending fails, whether the body is
    // cut short, and the body. An empty text marks the case that is accepted.
    const std::vector<Case> cases {
        { { 500, false, false, "{}" }, "Mirvo вернула ошибку (500 Internal Server Error)" },
        { unavailable(), SERVICE_UNAVAILABLE },
        { { 413, false, false, "{}" }, "Mirvo вернула ошибку (413 Payload Too Large)" },
        { { 401, false, false, "{}" }, "Сессия истекла — войдите заново" },
        { { 304, false, false, "" }, "Mirvo вернула ошибку (304 Not Modified)" },
        { { 201, false, true, R"({"id":1})" }, "" }, // a body cut short is accepted: {}
        { { 599, false, false, "{}" }, "Mirvo вернула ошибку (599 <unknown status code>)" },
        { { 0, true, false, "" }, "Ошибка загрузки: error sending request for url (https://mirvo.test/api/meetings)" },
    };
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    int expected_kept = 0;
    for (const auto& c : cases) {
        record(1, 0);
        answer_next_uploads({ c.answer });
        // A 401 does not sign the account out by itself: the 304 case after it still uploads
        // without a new login.
        const auto result = call("stop_record");
        if (c.text.empty()) {
            EXPECT_EQ(result, CommandResult(nlohmann::json::object()));
        } else {
            EXPECT_EQ(result, CommandResult(std::unexpected(c.text)));
            ++expected_kept;
        }
        // The count grows by one with each unsuccessful case and stays put after the accepted one,
        // so the eight cases leave seven meetings.
        EXPECT_EQ(kept(), expected_kept) << c.answer.status;
    }

    // Signed out at the stop: the file is completed and kept all the same.
    record(1, 0);
    ASSERT_EQ(call("logout"), CommandResult(nullptr));
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SIGN_IN_FIRST)));
    // Nothing to send: too short (also while signed out), or no recording at all.
    record(0.4, 0);
    // While signed out, the request to sign in comes before the complaint about length, so the
    // text alone does not show that these 0.4 s were dropped; the count at the end does.
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SIGN_IN_FIRST)));
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected("Запись не идёт")));
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    record(0.4, 0);
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected("Запись слишком короткая")));
    // Seven from the cases and the one stopped while signed out make eight; neither recording of
    // 0.4 s is among them.
    EXPECT_EQ(kept(), expected_kept + 1);
}

TEST_F(KeptMeetingsTest, AnUnreachableServiceThenAReachableOne)
{
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    const auto file = record(1, 2);

    EXPECT_EQ(call("stop_record", UNREACHABLE),
        CommandResult(
            std::unexpected("Ошибка загрузки: error sending request for url (" + UNREACHABLE.api_base + "/meetings)")));
    // A resend that fails as well must leave the meeting where it was, neither lost nor kept
    // twice.
    EXPECT_EQ(call("send_kept", UNREACHABLE),
        CommandResult(
            std::unexpected("Ошибка загрузки: error sending request for url (" + UNREACHABLE.api_base + "/meetings)")));
    EXPECT_EQ(kept(), 1);

    // Requests that could not be sent took no upload number, so the first to arrive gets id 1.
    EXPECT_EQ(call("send_kept"), CommandResult(nlohmann::json::parse(R"({"id":1})")));
    const auto requests = uploaded();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(file_in(requests[0]) == file);
    EXPECT_EQ(kept(), 0);
}

TEST_F(KeptMeetingsTest, AfterAnExpiredSessionTheSameAccountSignsInAgainAndSendsIt)
{
    ASSERT_EQ(sign_in("Anna@Example.RU"), CommandResult(nullptr));
    const auto file = record(1, 3);
    answer_next_uploads({ Script { .status = 401, .body = "{}" } });
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected("Сессия истекла — войдите заново")));
    EXPECT_EQ(kept(), 1);

    ASSERT_EQ(call("logout"), CommandResult(nullptr));
    EXPECT_EQ(kept(), 0) << "signed out, nobody's meetings are offered";
    EXPECT_EQ(call("send_kept"), CommandResult(nullptr));
    // The same address, as typed differently: spaces around it, other capitals.
    ASSERT_EQ(sign_in("  anna@example.ru "), CommandResult(nullptr));
    EXPECT_EQ(kept(), 1);
    // The 401 used upload number 1, hence id 2 here.
    EXPECT_EQ(call("send_kept"), CommandResult(nlohmann::json::parse(R"({"id":2})")));

    const auto requests = uploaded();
    ASSERT_EQ(requests.size(), 2u);
    // The resend goes out under the current sign-in's token, not the one the meeting was recorded
    // under, which the service had refused.
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer token-2");
    EXPECT_TRUE(file_in(requests[1]) == file);
    EXPECT_EQ(kept(), 0);
}

TEST_F(KeptMeetingsTest, AnotherAccountIsOfferedNothingAndSendsNothing)
{
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    record(1, 4);
    answer_next_uploads({ unavailable() });
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SERVICE_UNAVAILABLE)));

    ASSERT_EQ(call("logout"), CommandResult(nullptr));
    ASSERT_EQ(sign_in(BORIS), CommandResult(nullptr));
    EXPECT_EQ(kept(), 0);
    EXPECT_EQ(call("send_kept"), CommandResult(nullptr));
    EXPECT_EQ(uploaded().size(), 1u) << "nothing went out with the other account's token";

    // Signed in as another account before the stop: the meeting stays its starter's.
    ASSERT_EQ(call("logout"), CommandResult(nullptr));
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    record(1, 5);
    // The account changes here with no logout in between, while the recording is still running.
    ASSERT_EQ(sign_in(BORIS), CommandResult(nullptr));
    answer_next_uploads({ unavailable() });
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SERVICE_UNAVAILABLE)));
    EXPECT_EQ(kept(), 0);

    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    // Both meetings are back for the account that started them: the one refused before the first
    // switch and the one stopped under the other account.
    EXPECT_EQ(kept(), 2);
}

TEST_F(KeptMeetingsTest, KeptMeetingsGoOutOldestFirstAndARefusalKeepsItWithTheRest)
{
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    std::vector<std::string> files;
    for (int meeting = 0; meeting < 3; ++meeting) {
        // The lengths are 1, 1.25 and 1.5 s and the seeds 0, 100 and 200, so files sent in the
        // wrong order cannot pass for each other.
        files.push_back(record(1 + 0.25 * meeting, 100 * meeting));
        answer_next_uploads({ unavailable() });
        EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SERVICE_UNAVAILABLE)));
    }
    EXPECT_EQ(kept(), 3);

    // The first goes, the second is refused: it and the third stay.
    answer_next_uploads({ Script { .status = 201, .body = R"({"id":"first"})" }, unavailable() });
    // Sending ends at the first refusal. Had the third meeting been tried too, the empty queue
    // would have answered 201 and only one would be left.
    EXPECT_EQ(call("send_kept"), CommandResult(std::unexpected(SERVICE_UNAVAILABLE)));
    EXPECT_EQ(kept(), 2);

    answer_next_uploads({ Script { .status = 201, .body = R"({"id":"second"})" },
        Script { .status = 201, .body = R"({"id":"third"})" } });
    // When several meetings go out, the command returns the answer to the last of them.
    EXPECT_EQ(call("send_kept"), CommandResult(nlohmann::json::parse(R"({"id":"third"})")));
    EXPECT_EQ(kept(), 0);

    const auto requests = uploaded();
    // Three refused at their stops, two in the first send (one taken, one refused) and two in the
    // second.
    ASSERT_EQ(requests.size(), 3u + 2u + 2u);
    const std::vector<std::string> sent_again
        = { file_in(requests[3]), file_in(requests[4]), file_in(requests[5]), file_in(requests[6]) };
    // The second file appears twice: refused in the first send, it is the first to go in the next
    // one.
    EXPECT_TRUE(sent_again == (std::vector { files[0], files[1], files[1], files[2] }));
}

// Two presses at once (two pages, or a page and a script) never send one meeting twice.
TEST_F(KeptMeetingsTest, TwoSendsAtOnceShareTheMeetingsBetweenThem)
{
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    std::vector<std::string> files;
    for (int meeting = 0; meeting < 4; ++meeting) {
        // Seeds 0, 7, 14 and 21 make four different files, so one sent twice in place of another
        // would show in the comparison below.
        files.push_back(record(1, 7 * meeting));
        answer_next_uploads({ unavailable() });
        EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SERVICE_UNAVAILABLE)));
    }
    auto first = std::async(std::launch::async, [&] { return call("send_kept"); });
    auto second = std::async(std::launch::async, [&] { return call("send_kept"); });
    // Only success is checked, because how the meetings fall between the two sends is left to
    // chance, and one that finds nothing to send answers null, which is a success too.
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());

    EXPECT_EQ(kept(), 0);
    auto requests = uploaded();
    // Four refused uploads at the stops and one resend for each meeting; a meeting sent by both
    // would make more than eight.
    ASSERT_EQ(requests.size(), 4u + 4u);
    std::vector<std::string> sent_again;
    for (std::size_t i = 4; i < requests.size(); ++i)
        sent_again.push_back(file_in(requests[i]));
    // The two sends may interleave in any order, so both lists are sorted before they are
    // compared.
    std::ranges::sort(sent_again);
    std::ranges::sort(files);
    EXPECT_TRUE(sent_again == files);
}

// Recorded while nobody was signed in: the account at the stop takes it, or else the next one
// to sign in.
TEST_F(KeptMeetingsTest, AMeetingStartedSignedOutIsWhoeverComesNext)
{
    record(1, 8);
    ASSERT_EQ(sign_in(BORIS), CommandResult(nullptr));
    answer_next_uploads({ unavailable() });
    // Started by nobody, the meeting goes to the account signed in at its stop, and it is the one
    // counted for that account at the end.
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SERVICE_UNAVAILABLE)));
    ASSERT_EQ(call("logout"), CommandResult(nullptr));

    record(1, 9);
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SIGN_IN_FIRST)));
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    // The meeting stopped with nobody signed in is taken by the first account to sign in
    // afterwards.
    EXPECT_EQ(kept(), 1);
    ASSERT_EQ(sign_in(BORIS), CommandResult(nullptr));
    // This one is the meeting refused earlier. If the other were still free for anyone to take,
    // the count would be 2.
    EXPECT_EQ(kept(), 1);
}

// The upload's progress is counted while the body goes out: 100 while the answer is awaited, and
// null again once it came.
TEST_F(KeptMeetingsTest, ProgressIsHundredWhileTheAnswerIsAwaitedAndNullAfter)
{
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));
    record(1, 10);
    answer_next_uploads({ unavailable() });
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SERVICE_UNAVAILABLE)));
    EXPECT_EQ(call("upload_progress"), CommandResult(nullptr));

    nlohmann::json at_answer;
    // Replaces the handler from SetUp. It asks for the progress from inside the request, while
    // send_kept is still waiting for its answer, so upload_progress has to answer without waiting
    // for the send to end. Passing the request on to serve keeps the upload numbers running.
    transport.answer_with([&](const SentRequest& request) {
        at_answer = call("upload_progress").value_or("refused");
        return serve(request);
    });
    EXPECT_EQ(call("send_kept"), CommandResult(nlohmann::json::parse(R"({"id":2})")));
    EXPECT_EQ(at_answer, 100);
    EXPECT_EQ(call("upload_progress"), CommandResult(nullptr));
}

// The computer is kept awake from a recording's start until its stop has uploaded or kept the
// meeting, and let go however the recording ended.
TEST_F(KeptMeetingsTest, TheComputerStaysAwakeExactlyWhileARecordingRuns)
{
    // The log covers the whole test and is not cleared between recordings, so the later checks
    // count every hold and release since the start.
    const std::vector<std::string> held { "hold Идёт запись встречи" };
    const std::vector<std::string> held_and_released { "hold Идёт запись встречи", "release" };
    ASSERT_EQ(sign_in(ANNA), CommandResult(nullptr));

    record(1.0, 1);
    EXPECT_EQ(sleep.calls(), held);
    EXPECT_NE(call("start_record"), CommandResult(nullptr)) << "a second start is refused";
    EXPECT_EQ(sleep.calls(), held) << "a refused start leaves the running recording's hold";
    EXPECT_EQ(call("stop_record"), CommandResult(nlohmann::json::parse(R"({"id":1})")));
    EXPECT_EQ(sleep.calls(), held_and_released);

    record(1.0, 2);
    answer_next_uploads({ unavailable() });
    EXPECT_EQ(call("stop_record"), CommandResult(std::unexpected(SERVICE_UNAVAILABLE)));
    // Two recordings with one hold and one release each.
    EXPECT_EQ(sleep.calls().size(), 4u);
    EXPECT_EQ(sleep.calls().back(), "release") << "let go when the upload was lost";

    EXPECT_NE(call("stop_record"), CommandResult(nullptr)) << "nothing to stop";
    EXPECT_EQ(sleep.calls().size(), 4u) << "nothing held, nothing let go";
}

} // namespace
} // namespace mirvo
