#pragma once

#include <expected>
#include <string>

#include <mmdeviceapi.h>

#include "platform/windows/audio/endpoint_capture.hpp"

namespace mirvo {

// Where the system sound is recorded from. The build chooses the one file that answers:
// system_sound_loopback.cpp in the program (the loopback of the default render endpoint), or
// system_sound_monitor.cpp in a test build for Wine, whose version here has no loopback.
std::expected<Endpoint, std::string> find_system_sound_endpoint(IMMDeviceEnumerator& devices);

} // namespace mirvo
