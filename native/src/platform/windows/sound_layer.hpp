#pragma once

#include <memory>

#include "platform/audio_layer.hpp"

namespace mirvo {

// The Windows sound layer, made by the library mirvo_windows_sound; `names` are how the sound
// system lists the program.
std::unique_ptr<AudioLayer> create_sound_layer(SoundServerNames names);

} // namespace mirvo
