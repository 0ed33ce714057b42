#include "service/meeting_upload.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json_reader.hpp"
#include "recording/meeting_file.hpp"
#include "recording/recording_control.hpp"
#include "service/multipart_form.hpp"
#include "service/service_client.hpp"
#include "service/service_url.hpp"

namespace mirvo {

namespace {

// The service's answer as it is, or {} when there is none to pass on (no body, not JSON, or
// nested too deep to pass on safely).
nlohmann::json accepted(HttpResponse& response)
{
    const auto body = response.read_body();
    if (!body)
        return nlohmann::json::object();
    auto value = read_json(*body);
    if (value.is_discarded())
        return nlohmann::json::object();
    return value;
}

UploadAnswer upload_meeting(const MeetingFile& file, const std::string& token, UploadProgress::Tracking& progress,
    HttpTransport& transport, const ServiceEndpoint& service)
{
    constexpr std::array texts { FormTextPart { "source", "device" }, FormTextPart { "title", "Запись с компьютера" } };
    const auto form = form_around_file(random_form_boundary(), { "file", "meeting.wav", "audio/wav" }, texts);

    auto client = new_service_client(transport, service);
    if (!client)
        return std::unexpected(NotSent { std::move(client.error()) });
    // The file is sent from where it lies, chunk by chunk, between the form's head and tail.
    HttpRequest request {
        .url = service_url(service, MEETINGS_PATH),
        .headers = { { "Authorization", "Bearer " + token }, { "Content-Type", form.content_type() } },
        .body = file.pieces(),
    };
    request.body.insert(request.body.begin(), std::as_bytes(std::span(form.head)));
    request.body.push_back(std::as_bytes(std::span(form.tail)));
    progress.begin(form.head.size() + file.size() + form.tail.size());
    request.on_body_sent = [&progress](std::uint64_t sent) { progress.sent(sent); };
    auto response = (*client)->send(request);
    if (!response)
        return std::unexpected(NotSent { std::move(response.error()) });

    const int status = (*response)->status();
    if (status == 401)
        return std::unexpected(SessionExpired {});
    if (status >= 200 && status <= 299)
        return accepted(**response);
    return std::unexpected(Refused { status });
}

} // namespace

UploadAnswer stop_record(RecordingSlot& slot, const AccessToken& token, KeptMeetings& kept, UploadProgress& progress,
    HttpTransport& transport, const ServiceEndpoint& service)
{
    SignedIn at_stop;
    auto stopped = stop_capture(slot, [&] { at_stop = token.signed_in(); });
    if (!stopped)
        return std::unexpected(stopped.error());

    // The file was written while the meeting was recorded: only its end and header remain. It is
    // completed even when nobody is signed in, so that it can be kept for another try.
    auto file = stopped->encoder->finish();
    // The meeting is the starter's; one started while signed out goes to whoever stops it.
    auto owner = !stopped->owner.empty() ? std::move(stopped->owner) : std::move(at_stop.account);
    if (at_stop.token.empty()) {
        if (file)
            kept.keep(std::move(owner), std::move(*file));
        return std::unexpected(SignedOut {});
    }
    if (!file)
        return std::unexpected(file.error());
    // Counted until the meeting is kept, so that whoever sees the upload end finds it kept.
    auto tracking = progress.track();
    auto answer = upload_meeting(*file, at_stop.token, tracking, transport, service);
    if (!answer)
        kept.keep(std::move(owner), std::move(*file));
    return answer;
}

UploadAnswer send_kept(const AccessToken& token, KeptMeetings& kept, UploadProgress& progress, HttpTransport& transport,
    const ServiceEndpoint& service)
{
    // One copy for the whole call: a sign-in to another account meanwhile never sends these
    // meetings with its token.
    const auto signed_in = token.signed_in();
    if (signed_in.token.empty())
        return nullptr;
    auto meeting = kept.take_oldest(signed_in.account);
    if (!meeting)
        return nullptr;
    // One share for the whole call: the upload does not seem to end between two meetings.
    auto tracking = progress.track();
    nlohmann::json last = nullptr;
    for (; meeting; meeting = kept.take_oldest(signed_in.account)) {
        auto answer = upload_meeting(meeting->file, signed_in.token, tracking, transport, service);
        if (!answer) {
            kept.put_back(std::move(*meeting));
            return answer;
        }
        last = std::move(*answer);
    }
    return last;
}

} // namespace mirvo
