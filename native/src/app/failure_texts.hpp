#pragma once

#include <string>

#include "recording/recording_failure.hpp"
#include "service/service_failure.hpp"

namespace mirvo {

// What went wrong below, in the words the page shows the user: the one place where the
// commands' error texts are made.
std::string failure_text(RecordingFailure failure);
std::string failure_text(const LoginFailure& failure);
std::string failure_text(const UploadFailure& failure);

} // namespace mirvo
