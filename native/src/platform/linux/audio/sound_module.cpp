#include "platform/linux/audio/sound_module.hpp"

#include <type_traits>

#include "platform/linux/audio/pulse_audio_layer.hpp"

extern "C" __attribute__((visibility("default"))) void mirvo_make_sound_layer(std::unique_ptr<mirvo::AudioLayer>& made)
{
    // The loader calls it through this pointer type.
    static_assert(std::is_same_v<decltype(&mirvo_make_sound_layer), mirvo::MakeSoundLayer>);
    made = std::make_unique<mirvo::PulseAudioLayer>();
}
