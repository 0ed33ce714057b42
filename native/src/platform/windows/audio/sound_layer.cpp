#include "platform/windows/sound_layer.hpp"

#include "platform/windows/audio/wasapi_audio_layer.hpp"

namespace mirvo {

// WASAPI names no client: the program is listed under its executable's name and icon.
std::unique_ptr<AudioLayer> create_sound_layer(SoundServerNames) { return std::make_unique<WasapiAudioLayer>(); }

} // namespace mirvo
