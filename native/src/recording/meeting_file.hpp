#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace mirvo {

// The meeting's WAV file, written while the meeting is recorded: 16-bit samples appended in
// chunks of fixed size. A new chunk is added beside the others, so what was written is never
// moved or copied, and a long meeting costs what its file weighs. The first 44 bytes are kept
// for the header, written once the length is known.
class MeetingFile {
public:
    static constexpr std::size_t CHUNK_BYTES = std::size_t { 1 } << 20;

    // Room for the header, and the list of chunks reserved for `max_samples`, so that appending
    // allocates nothing but the chunks themselves. Throws std::bad_alloc.
    explicit MeetingFile(std::size_t max_samples);

    MeetingFile(MeetingFile&&) noexcept = default;
    MeetingFile& operator=(MeetingFile&&) noexcept = default;

    std::size_t sample_count() const { return m_samples; }

    // Appends the samples, low byte first; all of them, or none when there is no memory for
    // the next chunk. Allocates at most one chunk for a block of up to CHUNK_BYTES / 2 samples.
    bool append(std::span<const std::int16_t> samples) noexcept;

    // Writes the header for the samples appended so far (at most MAX_WAV_SAMPLES).
    void write_header();

    // Header and samples.
    std::size_t size() const;

    // The file as consecutive pieces where they lie, one per chunk, for sending without a copy.
    std::vector<std::span<const std::byte>> pieces() const;

private:
    std::vector<std::unique_ptr<std::uint8_t[]>> m_chunks;
    std::size_t m_samples = 0;
};

} // namespace mirvo
