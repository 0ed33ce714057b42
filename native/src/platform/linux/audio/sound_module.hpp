#pragma once

#include <memory>

#include "platform/audio_layer.hpp"

// The PulseAudio layer as a module of its own, which the program loads when it first looks for
// a microphone: libpulse, libsndfile and the codecs it brings cost nothing until a recording.
namespace mirvo {

inline constexpr const char* SOUND_MODULE_FILE = "mirvo-sound.so";
inline constexpr const char* SOUND_MODULE_ENTRY = "mirvo_make_sound_layer";

} // namespace mirvo

extern "C" void mirvo_make_sound_layer(std::unique_ptr<mirvo::AudioLayer>& made);
