/*
 * Records some seconds of sound into an `AppState`, stops the recording with `stop_record`, and
 * compares what the HTTPS server received with the file the recording should give. `put_seconds`
 * comes first, as it fills the slot that `stop` uploads from and returns the expected bytes. The
 * outcome is then checked in three places: the command's result, the server's record, and the
 * recording slot, which is empty after failures as well as after success.
 */
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/command_result.hpp"
#include "service/meeting_upload.hpp"
#include "support/failure_words.hpp"
#include "support/https_service_fixture.hpp"
#include "support/recorded_meeting.hpp"
#include "unit/service/form_boundary_shape.hpp"

namespace mirvo {
namespace {

using test::LocalHttpsServer;
using test::RecordedRequest;
using test::ScriptedAnswer;

const std::string TOKEN = "tok-123.abc";

// `stop_record` through the real client against a real local HTTPS server: what the client adds
// to the request, the file on the wire, connections. The rest of the upload runs over a scripted
// service in the unit tests.
class MeetingUploadOverHttpsTest : public HttpsServiceTest {
protected:
    // The bytes returned are the test's only copy of the file for comparison. Tests that look just
    // at the result ignore them.
    std::vector<std::uint8_t> put_seconds(std::size_t seconds = 1)
    {
        return test::put_seconds(state.recording, seconds);
    }

    // Passes the parts of `state` one by one, so the token and the recording have to be set on it
    // beforehand.
    CommandResult stop()
    {
        return within_limit([&] {
            return test::in_words(
                stop_record(state.recording, state.token, state.kept, state.upload, transport, endpoint()));
        });
    }

    bool slot_is_empty() { return test::slot_is_empty(state.recording); }

    void answer_with(ScriptedAnswer answer) { server->set_script(LocalHttpsServer::always(std::move(answer))); }

    AppState state;
};

TEST_F(MeetingUploadOverHttpsTest, PostsTheFileAsAMultipartFormWithTheTokenAndAnswersWithTheServiceJson)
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
    // Measured on the body that arrived, so the announced length and the bytes sent must agree.
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_EQ(request.header_count("Transfer-Encoding"), 0u);
    EXPECT_EQ(request.header_count("Expect"), 0u);

    const std::string prefix = "multipart/form-data; boundary=";
    const auto content_type = request.header("Content-Type").value_or("");
    ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
    // The boundary is new for each upload and cannot be written into the test, so it is read from
    // the header and the expected form is built around it.
    const auto boundary = content_type.substr(prefix.size());
    EXPECT_TRUE(test::is_form_boundary(boundary)) << boundary;
    EXPECT_TRUE(request.body == test::form_around(boundary, file));
    // Adds the two sizes to the output when the bodies differ, as the comparison above prints
    // neither.
    EXPECT_EQ(request.body.size(), test::form_around(boundary, file).size());
}

// The file goes out chunk by chunk from where it was written; the service gets it whole.
TEST_F(MeetingUploadOverHttpsTest, SendsAFileOfSeveralChunksWhole)
{
    state.token.replace(TOKEN);
    const auto file = put_seconds(25);
    // Guards the premise: were 25 seconds to fit into two chunks, the test would pass without
    // trying what it is for.
    ASSERT_GT(file.size(), 2 * MeetingFile::CHUNK_BYTES);

    ASSERT_TRUE(stop());

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto content_type = requests[0].header("Content-Type").value_or("");
    // Without an "=" in the header, npos + 1 wraps to 0 and the whole value is taken as the
    // boundary, so the comparison below fails instead of the test crashing.
    const auto boundary = content_type.substr(content_type.find('=') + 1);
    EXPECT_TRUE(requests[0].body == test::form_around(boundary, file));
}

TEST_F(MeetingUploadOverHttpsTest, AnAnswerCutShortIsAcceptedAsAnEmptyObject)
{
    state.token.replace(TOKEN);
    put_seconds();
    answer_with({ 200, "OK", {}, R"({"id":1})", test::AnswerShape::cut_in_body });
    // Unlike login, which needs the token from the body, an upload counts as done once the status
    // says so. An error here would tell the user that a meeting the service had taken was lost.
    EXPECT_EQ(stop(), CommandResult(nlohmann::json::object()));
}

TEST_F(MeetingUploadOverHttpsTest, ReportsAServiceThatCannotBeReachedWithTheMeetingsAddress)
{
    state.token.replace(TOKEN);
    put_seconds();
    const auto address = endpoint().api_base + "/meetings";
    server->stop();

    EXPECT_EQ(
        stop(), CommandResult(std::unexpected("Ошибка загрузки: error sending request for url (" + address + ")")));
    // The failed upload still takes the recording out of the slot.
    EXPECT_TRUE(slot_is_empty());
}

TEST_F(MeetingUploadOverHttpsTest, RefusesATokenThatCannotStandInAHeaderBeforeSendingAnything)
{
    // The line break would end the Authorization header and begin another, so the request must
    // fail while it is being built.
    state.token.replace("tok\nX-Injected: 1");
    put_seconds();

    EXPECT_EQ(stop(), CommandResult(std::unexpected("Ошибка загрузки: builder error")));
    EXPECT_TRUE(slot_is_empty());
    EXPECT_EQ(server->connections(), 0u);
}

} // namespace
} // namespace mirvo
