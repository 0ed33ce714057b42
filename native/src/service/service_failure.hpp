#pragma once

#include <variant>

#include "platform/http_client.hpp"
#include "recording/recording_failure.hpp"

namespace mirvo {

// What went wrong in a call to the service, as values; the words the user reads are chosen
// above, in app/.

// The request could not be built or sent, or its answer's head did not arrive.
struct NotSent {
    HttpFailure cause;
};

// The sign-in answer's body could not be read to its end, or is not JSON.
struct UnreadableAnswer {
    HttpFailure cause;
};

// The sign-in answer holds no string member "token".
struct NoToken { };

// Nobody was signed in when the recording ended.
struct SignedOut { };

// The service refused the upload as unauthorised (401).
struct SessionExpired { };

// The service answered the upload with any other status outside 200 to 299.
struct Refused {
    int status;
};

using LoginFailure = std::variant<NotSent, UnreadableAnswer, NoToken>;
// A recording's failure: there was none to stop, or its file is too short.
using UploadFailure = std::variant<RecordingFailure, SignedOut, NotSent, SessionExpired, Refused>;

} // namespace mirvo
