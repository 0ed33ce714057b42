/*
 * Turns a finished meeting file back into float samples that tests can measure.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "recording/meeting_file.hpp"
#include "recording/wav_format.hpp"

namespace mirvo::testing {

// The samples of a finished meeting file as floats.
inline std::vector<float> samples_of(const MeetingFile& file)
{
    // Joined first, so a sample split between two pieces still decodes.
    std::vector<std::uint8_t> bytes;
    for (const auto piece : file.pieces()) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(piece.data());
        bytes.insert(bytes.end(), data, data + piece.size());
    }
    std::vector<float> samples;
    // Low byte first: FF 7F is 32767, giving 1.0. An odd last byte is dropped.
    for (std::size_t at = WAV_HEADER_SIZE; at + 2 <= bytes.size(); at += 2)
        samples.push_back(static_cast<float>(static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8))) / 32767.0f);
    return samples;
}

} // namespace mirvo::testing
