#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/http_client.hpp"
#include "recording/recording_slot.hpp"
#include "service/access_token.hpp"
#include "service/kept_meetings.hpp"
#include "service/service_endpoint.hpp"
#include "service/service_failure.hpp"
#include "service/upload_progress.hpp"

namespace mirvo {

// The service's answer to an accepted upload, or why there is none.
using UploadAnswer = std::expected<nlohmann::json, UploadFailure>;

// The `stop_record` command: ends the running recording, completes its WAV file (written while
// the meeting was recorded) and uploads it with the access token to the meetings endpoint. Runs
// as a task. The token is the one held when the recording ended, copied under the slot lock.
// Succeeds with the service's JSON answer, or {} when it has none. A completed file that was not
// accepted (signed out at the stop, no connection, any status but 2xx) is kept in `kept` for
// another try, for the account that started the recording (or, if none had, the one that
// stopped it); a recording too short to send is dropped. While the body goes out, `progress`
// counts it.
UploadAnswer stop_record(RecordingSlot& slot, const AccessToken& token, KeptMeetings& kept, UploadProgress& progress,
    HttpTransport& transport, const ServiceEndpoint& service);

// The `send_kept` command: sends the signed-in account's kept meetings one after the other,
// oldest first, each as the same file as at its first try and with the token held when the call
// began. Runs as a task. Succeeds with the service's answer to the last one, or null when there
// was none to send (or nobody is signed in); fails as the first one refused, which stays kept
// with those after it.
UploadAnswer send_kept(const AccessToken& token, KeptMeetings& kept, UploadProgress& progress, HttpTransport& transport,
    const ServiceEndpoint& service);

} // namespace mirvo
