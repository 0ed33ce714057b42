#pragma once

#include <memory>

#include "platform/audio_layer.hpp"

namespace mirvo {

// The audio layer of the sound module, loaded when the program first asks for a microphone, and
// named to the sound server with `names`. Without the module there is no microphone, and every
// stream fails with a line saying so.
std::unique_ptr<AudioLayer> sound_on_demand(SoundServerNames names);

} // namespace mirvo
