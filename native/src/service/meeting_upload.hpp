#pragma once

#include "app/app_state.hpp"
#include "app/command_result.hpp"
#include "platform/http_client.hpp"
#include "service/service_endpoint.hpp"

namespace mirvo {

// The `stop_record` command: ends the running recording, builds its WAV file and uploads it
// with the access token to the meetings endpoint. Runs as a task. The token is the one held when
// the recording ended, copied under the slot lock; the sound is discarded on any failure after
// that and never retried. Succeeds with the service's JSON answer, or {} when it has none.
CommandResult stop_record(AppState& state, HttpTransport& transport, const ServiceEndpoint& service);

} // namespace mirvo
