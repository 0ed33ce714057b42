#pragma once

#include <memory>

#include "platform/audio_layer.hpp"
#include "platform/http_client.hpp"
#include "platform/opener.hpp"
#include "platform/sleep_inhibitor.hpp"
#include "platform/tray_icon.hpp"

namespace mirvo {

// The OS services of the platform this program was built for, all created at start-up.
struct PlatformServices {
    std::unique_ptr<Opener> opener;
    std::unique_ptr<AudioLayer> audio;
    std::unique_ptr<HttpTransport> http;
    std::unique_ptr<TrayIconFactory> tray;
    std::unique_ptr<SleepInhibitor> sleep;
};

// `sound_names` are how the sound server lists the program.
PlatformServices create_platform_services(SoundServerNames sound_names);

} // namespace mirvo
