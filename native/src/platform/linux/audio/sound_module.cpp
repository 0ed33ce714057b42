/*
 * Exports the one C entry through which a loader obtains the PulseAudio layer.
 */
#include "platform/linux/audio/sound_module.hpp"

#include "platform/linux/audio/pulse_audio_layer.hpp"

extern "C" __attribute__((visibility("default"))) void mirvo_make_sound_layer(std::unique_ptr<mirvo::AudioLayer>& made)
{
    made = std::make_unique<mirvo::PulseAudioLayer>();
}
