#pragma once

#include <memory>

#include "platform/audio_layer.hpp"
#include "platform/http_client.hpp"
#include "platform/linux/program_module.hpp"

// The program's own modules, each loaded the first time it is needed (https_on_demand,
// sound_on_demand): the HTTPS client, whose libcurl, OpenSSL and their dozen libraries then cost
// nothing before the program talks to the service, and the PulseAudio layer, whose libpulse,
// libsndfile and codecs cost nothing until a recording. Each makes what it serves through one
// exported entry, declared here for the module that defines it and the program that calls it.
extern "C" void mirvo_make_https_transport(std::unique_ptr<mirvo::HttpTransport>& made);
extern "C" void mirvo_make_sound_layer(std::unique_ptr<mirvo::AudioLayer>& made, const mirvo::SoundServerNames& names);

namespace mirvo {

inline constexpr ModuleEntry<decltype(mirvo_make_https_transport)> HTTPS_MODULE { "mirvo-https.so",
    "mirvo_make_https_transport" };
inline constexpr ModuleEntry<decltype(mirvo_make_sound_layer)> SOUND_MODULE { "mirvo-sound.so",
    "mirvo_make_sound_layer" };

} // namespace mirvo
