#pragma once

#include <string_view>

#include <mmdeviceapi.h>

#include "platform/windows/audio/com_ptr.hpp"

namespace mirvo {

// The active capture endpoint that Windows (or Wine, which uses the PulseAudio device's
// description) lists under `name`; empty when there is none.
ComPtr<IMMDevice> capture_endpoint_named(IMMDeviceEnumerator& devices, std::wstring_view name);

} // namespace mirvo
