#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "recording/captured_audio.hpp"
#include "recording/wav_format.hpp"

namespace mirvo {

// Half a second at OUTPUT_SAMPLE_RATE: the least the longer track must hold.
inline constexpr std::size_t MIN_RECORDING_SAMPLES = 24000;

// The WAV file of a stopped recording: the microphone brought to mono, both tracks brought to
// OUTPUT_SAMPLE_RATE, mixed and encoded. Fails with "Запись слишком короткая" below
// MIN_RECORDING_SAMPLES, or with WAV_TOO_LONG_TEXT when the file's size fields cannot hold it.
//
// Gives the bytes of downmix_to_mono, resample_linear, mix_tracks and encode_wav16 composed,
// without their float tracks: the audio is consumed (a multi-channel microphone is brought to mono
// within its own samples), the file is written from it block by block, and beside it only the
// file itself is allocated.
std::expected<std::vector<std::uint8_t>, std::string> build_meeting_wav(CapturedAudio audio);

} // namespace mirvo
