/*
 * Exports the C entry that makes the PulseAudio layer with the caller's sound server names.
 */
#include "platform/linux/audio/pulse_audio_layer.hpp"
#include "platform/linux/modules/module_entries.hpp"

extern "C" __attribute__((visibility("default"))) void mirvo_make_sound_layer(
    std::unique_ptr<mirvo::AudioLayer>& made, const mirvo::SoundServerNames& names)
{
    made = std::make_unique<mirvo::PulseAudioLayer>(names);
}
