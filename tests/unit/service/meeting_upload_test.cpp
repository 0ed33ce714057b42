#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "recording/meeting_encoder.hpp"
#include "service/meeting_upload.hpp"
#include "support/https_service_fixture.hpp"
#include "support/idle_platform.hpp"
#include "support/manual_clock.hpp"
#include "support/wav_reference.hpp"
#include "unit/service/form_boundary_shape.hpp"

namespace mirvo {
namespace {

using test::LocalHttpsServer;
using test::RecordedRequest;
using test::ScriptedAnswer;

const std::string TOKEN = "tok-123.abc";

// `stop_record` against a real local HTTPS server. The recording in the slot is made here with
// its sound already handed to its encoder and no capture threads, as stop_capture finds one
// whose threads have ended.
class MeetingUploadTest : public HttpsServiceTest {
protected:
    void put_recording(std::vector<float> mic, std::uint32_t sample_rate, std::uint16_t channels,
        std::vector<float> system, std::uint32_t system_rate = 48000)
    {
        Recording recording;
        recording.stop_requested = std::make_shared<StopFlag>();
        recording.encoder = std::make_shared<MeetingEncoder>(m_clock);
        recording.encoder->begin_microphone(SampleFormat::f32, { channels, sample_rate });
        recording.encoder->add_microphone(std::as_bytes(std::span(mic)));
        recording.encoder->begin_system_sound(system_rate);
        const std::span<const float> block[] = { system };
        recording.encoder->add_system_sound(block);
        std::lock_guard guard(state.recording.lock);
        state.recording.running.emplace(std::move(recording));
    }

    // Standing still: the sound is handed over at once, with no gap.
    testing::ManualClock m_clock;

    // Seconds of a quiet ramp on the microphone, and the file the service must receive for them.
    std::vector<std::uint8_t> put_seconds(std::size_t seconds = 1)
    {
        std::vector<float> mic(seconds * 48000);
        for (std::size_t i = 0; i < mic.size(); ++i)
            mic[i] = static_cast<float>(i % 480) / 960.0f;
        const auto expected = encode_wav16(mic);
        put_recording(std::move(mic), 48000, 1, {});
        return *expected;
    }

    CommandResult stop()
    {
        return within_limit(
            [&] { return stop_record(state.recording, state.token, state.kept, state.upload, transport, endpoint()); });
    }

    bool slot_is_empty()
    {
        std::lock_guard guard(state.recording.lock);
        return !state.recording.running.has_value();
    }

    void answer_with(ScriptedAnswer answer) { server->set_script(LocalHttpsServer::always(std::move(answer))); }

    AppState state;
};

std::string form_around(const std::string& boundary, const std::vector<std::uint8_t>& file)
{
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"meeting.wav\"\r\n"
        + "Content-Type: audio/wav\r\n" + "\r\n" + std::string(file.begin(), file.end()) + "\r\n" + "--" + boundary
        + "\r\n" + "Content-Disposition: form-data; name=\"source\"\r\n" + "\r\n" + "device\r\n" + "--" + boundary
        + "\r\n" + "Content-Disposition: form-data; name=\"title\"\r\n" + "\r\n" + "Запись с компьютера\r\n" + "--"
        + boundary + "--\r\n";
}

TEST_F(MeetingUploadTest, PostsTheFileAsAMultipartFormWithTheTokenAndAnswersWithTheServiceJson)
{
    state.token.replace(TOKEN);
    const auto file = put_seconds();
    answer_with(ScriptedAnswer::json(201, "Created", R"({"id":7,"title":"Запись с компьютера"})"));

    const auto result = stop();

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, nlohmann::json::parse(R"({"id":7,"title":"Запись с компьютера"})"));
    EXPECT_TRUE(slot_is_empty());
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/meetings");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + TOKEN);
    EXPECT_EQ(request.header_count("Authorization"), 1u);
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_EQ(request.header_count("Transfer-Encoding"), 0u);
    EXPECT_EQ(request.header_count("Expect"), 0u);

    const std::string prefix = "multipart/form-data; boundary=";
    const auto content_type = request.header("Content-Type").value_or("");
    ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
    const auto boundary = content_type.substr(prefix.size());
    EXPECT_TRUE(test::is_form_boundary(boundary)) << boundary;
    EXPECT_TRUE(request.body == form_around(boundary, file));
    EXPECT_EQ(request.body.size(), form_around(boundary, file).size());
}

// The file goes out chunk by chunk from where it was written; the service gets it whole.
TEST_F(MeetingUploadTest, SendsAFileOfSeveralChunksWhole)
{
    state.token.replace(TOKEN);
    const auto file = put_seconds(25);
    ASSERT_GT(file.size(), 2 * MeetingFile::CHUNK_BYTES);

    ASSERT_TRUE(stop());

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto content_type = requests[0].header("Content-Type").value_or("");
    const auto boundary = content_type.substr(content_type.find('=') + 1);
    EXPECT_TRUE(requests[0].body == form_around(boundary, file));
}

TEST_F(MeetingUploadTest, TakesANewBoundaryForEveryUpload)
{
    state.token.replace(TOKEN);
    put_seconds();
    ASSERT_TRUE(stop());
    put_seconds();
    ASSERT_TRUE(stop());
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].header("Content-Type"), requests[1].header("Content-Type"));
}

TEST_F(MeetingUploadTest, SucceedsWithAnEmptyObjectWhenTheAnswerHasNoJson)
{
    struct Case {
        ScriptedAnswer answer;
        nlohmann::json result;
    };
    const std::vector<Case> cases {
        { { 204, "No Content", {}, "", test::AnswerShape::whole }, nlohmann::json::object() },
        { ScriptedAnswer::json(200, "OK", "not json"), nlohmann::json::object() },
        { ScriptedAnswer::json(299, "Whatever", "[1,2]"), nlohmann::json::array({ 1, 2 }) },
        { { 200, "OK", {}, R"({"id":1})", test::AnswerShape::cut_in_body }, nlohmann::json::object() },
        // Passed on as it is, this would overflow the stack when copied for the page.
        { ScriptedAnswer::json(201, "Created", std::string(60000, '[') + std::string(60000, ']')),
            nlohmann::json::object() },
    };
    state.token.replace(TOKEN);
    for (const auto& c : cases) {
        put_seconds();
        answer_with(c.answer);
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
        answer_with(ScriptedAnswer::json(c.status, "Reason", R"({"error":"x"})"));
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
    const auto address = endpoint().api_base + "/meetings";
    server->stop();

    EXPECT_EQ(
        stop(), CommandResult(std::unexpected("Ошибка загрузки: error sending request for url (" + address + ")")));
    EXPECT_TRUE(slot_is_empty());
}

TEST_F(MeetingUploadTest, RefusesATokenThatCannotStandInAHeaderBeforeSendingAnything)
{
    state.token.replace("tok\nX-Injected: 1");
    put_seconds();

    EXPECT_EQ(stop(), CommandResult(std::unexpected("Ошибка загрузки: builder error")));
    EXPECT_TRUE(slot_is_empty());
    EXPECT_EQ(server->connections(), 0u);
}

TEST_F(MeetingUploadTest, StopsTheRecordingButUploadsNothingWhenSignedOut)
{
    put_seconds();

    EXPECT_EQ(stop(), CommandResult(std::unexpected("Сначала войдите в аккаунт")));
    EXPECT_TRUE(slot_is_empty());
    EXPECT_EQ(server->connections(), 0u);
}

TEST_F(MeetingUploadTest, AnswersThatNoRecordingRunsBeforeLookingAtTheToken)
{
    EXPECT_EQ(stop(), CommandResult(std::unexpected("Запись не идёт")));
    state.token.replace(TOKEN);
    EXPECT_EQ(stop(), CommandResult(std::unexpected("Запись не идёт")));
    EXPECT_EQ(server->connections(), 0u);
}

TEST_F(MeetingUploadTest, RefusesAShortRecordingAndUploadsHalfASecond)
{
    state.token.replace(TOKEN);
    put_recording(std::vector<float>(23999, 0.1f), 48000, 1, {});
    EXPECT_EQ(stop(), CommandResult(std::unexpected("Запись слишком короткая")));
    EXPECT_TRUE(slot_is_empty());
    EXPECT_EQ(server->connections(), 0u);

    put_recording(std::vector<float>(24000, 0.1f), 48000, 1, {});
    ASSERT_TRUE(stop());
    ASSERT_EQ(server->requests().size(), 1u);
}

TEST_F(MeetingUploadTest, UploadsTheSystemSoundAloneWhenTheMicrophoneGaveNothing)
{
    state.token.replace(TOKEN);
    put_recording({}, 44100, 2, std::vector<float>(48000, 0.5f));
    ASSERT_TRUE(stop());
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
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
    CommandContext context { state, opener, audio, endpoint(), transport };
    auto bound = command->bind(context, nlohmann::json::object());
    ASSERT_TRUE(bound);
    state.token.replace(TOKEN);
    put_seconds();
    EXPECT_EQ(within_limit([&] { return (*bound)(); }), CommandResult(nlohmann::json::parse("{}")));
    EXPECT_EQ(server->requests().size(), 1u);
}

} // namespace
} // namespace mirvo
