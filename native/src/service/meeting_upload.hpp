#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/http_client.hpp"
#include "recording/recording_slot.hpp"
#include "service/access_token.hpp"
#include "service/service_endpoint.hpp"

namespace mirvo {

// The `stop_record` command: ends the running recording, completes its WAV file (written while
// the meeting was recorded) and uploads it with the access token to the meetings endpoint. Runs as a task. The token is
// the one held when the recording ended, copied under the slot lock; the sound is discarded on any failure after that
// and never retried. Succeeds with the service's JSON answer, or {} when it has none. The service's answer to an
// accepted upload, or the Russian text of why there is none.
using UploadAnswer = std::expected<nlohmann::json, std::string>;

UploadAnswer stop_record(
    RecordingSlot& slot, const AccessToken& token, HttpTransport& transport, const ServiceEndpoint& service);

} // namespace mirvo
