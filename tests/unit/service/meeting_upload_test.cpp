/*
 * Stops a prepared recording and checks the upload that follows: the form sent, the answer passed
 * on and the error texts. A test puts sound into the recording slot and usually a token into the
 * state, scripts the service's answer and then stops. The stop works on the fixture's own state,
 * so the slot and the token can be examined afterwards. A stop that finds a recording empties the
 * slot, so a test that stops again puts in a new one first.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "service/meeting_upload.hpp"
#include "support/failure_words.hpp"
#include "support/idle_platform.hpp"
#include "support/recorded_meeting.hpp"
#include "support/scripted_transport.hpp"
#include "unit/service/form_boundary_shape.hpp"

namespace mirvo {
namespace {

using test::Script;
using test::SentRequest;

const std::string TOKEN = "tok-123.abc";
const ServiceEndpoint SERVICE { "https://mirvo.test/api", "" };
const std::string MEETINGS_ADDRESS = "https://mirvo.test/api/meetings";

// `stop_record` over a scripted service; what only the real client and a real server show is in
// tests/integration/https/.
class MeetingUploadTest : public ::testing::Test {
protected:
    void put_recording(std::vector<float> mic, std::uint32_t sample_rate, std::uint16_t channels,
        std::vector<float> system, std::uint32_t system_rate = 48000)
    {
        test::put_recording(state.recording, std::move(mic), sample_rate, channels, std::move(system), system_rate);
    }

    // Returns the bytes of the file that the upload is expected to carry, for comparing with the
    // request body.
    std::vector<std::uint8_t> put_seconds(std::size_t seconds = 1)
    {
        return test::put_seconds(state.recording, seconds);
    }

    CommandResult stop()
    {
        return test::in_words(stop_record(state.recording, state.token, state.kept, state.upload, transport, SERVICE));
    }

    bool slot_is_empty() { return test::slot_is_empty(state.recording); }

    AppState state;
    // Answers 201 with an empty object unless a test scripts something else, so tests about the
    // request alone need no answer of their own.
    test::ScriptedTransport transport { Script { .status = 201, .body = "{}" } };
};

// The boundary of an upload's form, after checking that its content type names one.
std::string boundary_of(const SentRequest& request)
{
    const std::string prefix = "multipart/form-data; boundary=";
    const auto content_type = request.header("Content-Type").value_or("");
    EXPECT_TRUE(content_type.starts_with(prefix)) << content_type;
    // The check above does not end the function, so a missing or shorter content type still gets
    // here. Taking the smaller length keeps substr from throwing: with an empty header it is
    // substr(0), an empty boundary, and the test fails by its checks and not by an exception.
    return content_type.substr(std::min(prefix.size(), content_type.size()));
}

TEST_F(MeetingUploadTest, PostsTheFileAsAMultipartFormWithTheTokenAndAnswersWithTheServiceJson)
{
    state.token.replace(TOKEN);
    const auto file = put_seconds();
    transport.answer_with(Script { .status = 201, .body = R"({"id":7,"title":"Запись с компьютера"})" });

    const auto result = stop();

    // The error is read only when the assertion fails; a result that holds a value has no error to
    // read.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, nlohmann::json::parse(R"({"id":7,"title":"Запись с компьютера"})"));
    EXPECT_TRUE(slot_is_empty());
    const auto requests = transport.requests();
    ASSERT_EQ(requests.size(), 1u);
    const SentRequest& request = requests[0];
    EXPECT_EQ(request.url, MEETINGS_ADDRESS);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + TOKEN);
    // Looking up a header by name gives one value and would hide a second Authorization, so they
    // are counted as well.
    EXPECT_EQ(request.header_count("Authorization"), 1u);
    EXPECT_EQ(request.headers.size(), 2u) << "Authorization and Content-Type, nothing else of the program's";
    const auto boundary = boundary_of(request);
    EXPECT_TRUE(test::is_form_boundary(boundary)) << boundary;
    // Compared inside EXPECT_TRUE, so that a mismatch does not print the whole sound file; the
    // size check after it shows the two lengths instead.
    EXPECT_TRUE(request.body == test::form_around(boundary, file));
    EXPECT_EQ(request.body.size(), test::form_around(boundary, file).size());
}

// The file goes out chunk by chunk from where it was written; the service gets it whole.
TEST_F(MeetingUploadTest, SendsAFileOfSeveralChunksWhole)
{
    state.token.replace(TOKEN);
    const auto file = put_seconds(25);
    // Guards the test itself: more than two full chunks means at least three pieces, so there is a
    // middle one besides the first and the last. If the chunk size grew past this, the test would
    // stop here and not pass without proving anything.
    ASSERT_GT(file.size(), 2 * MeetingFile::CHUNK_BYTES);

    ASSERT_TRUE(stop());

    const auto requests = transport.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body == test::form_around(boundary_of(requests[0]), file));
}

TEST_F(MeetingUploadTest, TakesANewBoundaryForEveryUpload)
{
    state.token.replace(TOKEN);
    put_seconds();
    ASSERT_TRUE(stop());
    put_seconds();
    ASSERT_TRUE(stop());
    const auto requests = transport.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The boundary is the only part of the content type that can differ, so two different headers
    // mean two different boundaries.
    EXPECT_NE(requests[0].header("Content-Type"), requests[1].header("Content-Type"));
}

TEST_F(MeetingUploadTest, SucceedsWithAnEmptyObjectWhenTheAnswerHasNoJson)
{
    struct Case {
        Script answer;
        nlohmann::json result;
    };
    // Any 2xx status is a success, and a body that cannot be read as JSON becomes an empty object,
    // since the meeting has already been taken. Valid JSON that is no object, such as [1,2], is
    // passed on unchanged. The last body is 11 bytes long: 8 of object, a NUL and 2 more; what
    // follows the NUL makes the whole unreadable, although its start would parse.
    const std::vector<Case> cases {
        { { 204, false, false, "" }, nlohmann::json::object() },
        { { 200, false, false, "not json" }, nlohmann::json::object() },
        { { 299, false, false, "[1,2]" }, nlohmann::json::array({ 1, 2 }) },
        { { 200, false, true, R"({"id":1})" }, nlohmann::json::object() },
        // Passed on as it is, this would overflow the stack when copied for the page.
        { { 201, false, false, std::string(60000, '[') + std::string(60000, ']') }, nlohmann::json::object() },
        { { 201, false, false, std::string("{\"id\":1}\0{}", 11) }, nlohmann::json::object() },
    };
    state.token.replace(TOKEN);
    for (const auto& c : cases) {
        // The stop of the round before emptied the slot; without a new recording the next stop
        // would answer that none is running.
        put_seconds();
        transport.answer_with(c.answer);
        const auto result = stop();
        ASSERT_TRUE(result) << c.answer.status << ": " << result.error();
        EXPECT_EQ(*result, c.result) << c.answer.status;
    }
}

TEST_F(MeetingUploadTest, TurnsEveryOtherStatusIntoItsErrorText)
{
    struct Case {
        int status;
        std::string text;
    };
    // Only 401 has a text of its own; the others name the number and its standard phrase, with a
    // placeholder for 599, which has none. 304 shows that whatever is not 2xx fails, not just 400
    // and above.
    const std::vector<Case> cases {
        { 401, "Сессия истекла — войдите заново" },
        { 413, "Mirvo вернула ошибку (413 Payload Too Large)" },
        { 500, "Mirvo вернула ошибку (500 Internal Server Error)" },
        { 599, "Mirvo вернула ошибку (599 <unknown status code>)" },
        { 304, "Mirvo вернула ошибку (304 Not Modified)" },
    };
    state.token.replace(TOKEN);
    for (const auto& c : cases) {
        put_seconds();
        // The service's own error text "x" appears in none of the expected messages: the status
        // alone decides.
        transport.answer_with(Script { .status = c.status, .body = R"({"error":"x"})" });
        EXPECT_EQ(stop(), CommandResult(std::unexpected(c.text))) << c.status;
        EXPECT_TRUE(slot_is_empty());
    }
    // A refused upload, even for an expired session, leaves the user signed in until logout.
    EXPECT_EQ(state.token.signed_in().token, TOKEN);
}

TEST_F(MeetingUploadTest, ReportsAServiceThatCannotBeReachedWithTheMeetingsAddress)
{
    state.token.replace(TOKEN);
    put_seconds();
    transport.answer_with(Script { .send_fails = true, .body = {} });

    EXPECT_EQ(stop(),
        CommandResult(std::unexpected("Ошибка загрузки: error sending request for url (" + MEETINGS_ADDRESS + ")")));
    EXPECT_TRUE(slot_is_empty());
}

TEST_F(MeetingUploadTest, RefusesATokenThatCannotStandInAHeaderBeforeSendingAnything)
{
    // A newline would end the Authorization header and start another one, so the token is refused
    // while the request is being built.
    state.token.replace("tok\nX-Injected: 1");
    put_seconds();

    EXPECT_EQ(stop(), CommandResult(std::unexpected("Ошибка загрузки: builder error")));
    EXPECT_TRUE(slot_is_empty());
    EXPECT_TRUE(transport.requests().empty());
}

TEST_F(MeetingUploadTest, StopsTheRecordingButUploadsNothingWhenSignedOut)
{
    put_seconds();

    EXPECT_EQ(stop(), CommandResult(std::unexpected("Сначала войдите в аккаунт")));
    // The recording ends even though the upload is refused, so the slot is free for the next one.
    EXPECT_TRUE(slot_is_empty());
    EXPECT_EQ(transport.clients(), 0u);
}

TEST_F(MeetingUploadTest, AnswersThatNoRecordingRunsBeforeLookingAtTheToken)
{
    EXPECT_EQ(stop(), CommandResult(std::unexpected("Запись не идёт")));
    state.token.replace(TOKEN);
    // Same answer as without a token, which shows that the slot is looked at first; otherwise the
    // call above would have asked for a login.
    EXPECT_EQ(stop(), CommandResult(std::unexpected("Запись не идёт")));
    EXPECT_EQ(transport.clients(), 0u);
}

TEST_F(MeetingUploadTest, RefusesAShortRecordingAndUploadsHalfASecond)
{
    state.token.replace(TOKEN);
    // At 48000 samples a second in one channel, half a second is 24000 samples. 23999 is one too
    // few and is refused before a client is made; 24000 below is just enough.
    put_recording(std::vector<float>(23999, 0.1f), 48000, 1, {});
    EXPECT_EQ(stop(), CommandResult(std::unexpected("Запись слишком короткая")));
    EXPECT_TRUE(slot_is_empty());
    EXPECT_EQ(transport.clients(), 0u);

    put_recording(std::vector<float>(24000, 0.1f), 48000, 1, {});
    ASSERT_TRUE(stop());
    ASSERT_EQ(transport.requests().size(), 1u);
}

TEST_F(MeetingUploadTest, UploadsTheSystemSoundAloneWhenTheMicrophoneGaveNothing)
{
    state.token.replace(TOKEN);
    put_recording({}, 44100, 2, std::vector<float>(48000, 0.5f));
    ASSERT_TRUE(stop());
    const auto requests = transport.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The system sound must arrive as it was recorded: one second at 48000, neither resampled to
    // the microphone's 44100 nor made quieter for a mix with silence.
    const auto wav = *encode_wav16(std::vector<float>(48000, 0.5f));
    EXPECT_NE(requests[0].body.find(std::string(wav.begin(), wav.end())), std::string::npos);
}

TEST_F(MeetingUploadTest, RunsAsATaskFromTheCommandTable)
{
    const auto command = find_command("stop_record");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->runs, Runs::as_task);

    test::IgnoringOpener opener;
    test::NoSoundAudioLayer audio;
    test::IgnoringSleepInhibitor sleep;
    CommandContext context { state, opener, audio, SERVICE, transport, sleep };
    // Bound before the token and the recording are put in, so the call below succeeds only if it
    // reads the state when it runs and not when it is bound.
    auto bound = command->bind(context, nlohmann::json::object());
    ASSERT_TRUE(bound);
    state.token.replace(TOKEN);
    put_seconds();
    // Called directly on the test thread; no task runtime takes part here.
    EXPECT_EQ((*bound)(), CommandResult(nlohmann::json::parse("{}")));
    EXPECT_EQ(transport.requests().size(), 1u);
}

} // namespace
} // namespace mirvo
