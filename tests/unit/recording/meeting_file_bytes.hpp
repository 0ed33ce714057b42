#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "recording/meeting_encoder.hpp"
#include "recording/meeting_file.hpp"
#include "recording/recording_control.hpp"
#include "support/failure_words.hpp"

namespace mirvo::testing {

using FileBytes = std::expected<std::vector<std::uint8_t>, std::string>;

// The file's chunks joined, as the service receives them.
inline std::vector<std::uint8_t> bytes_of(const MeetingFile& file)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(file.size());
    for (const auto piece : file.pieces()) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(piece.data());
        bytes.insert(bytes.end(), data, data + piece.size());
    }
    return bytes;
}

// The file's bytes, or why there is none in the page's words.
inline FileBytes bytes_of(const std::expected<MeetingFile, RecordingFailure>& file)
{
    if (!file)
        return std::unexpected(failure_text(file.error()));
    return bytes_of(*file);
}

// The completed file of a stopped recording, or why there is none.
inline FileBytes finished(const std::expected<StoppedRecording, RecordingFailure>& stopped)
{
    if (!stopped)
        return std::unexpected(failure_text(stopped.error()));
    return bytes_of(stopped->encoder->finish());
}

} // namespace mirvo::testing
