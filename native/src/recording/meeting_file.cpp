/*
 * Stores a growing WAV file in fixed-size chunks and hands it out as spans. append() turns the
 * sample count into a byte position, adds the chunks that position will need, copies the samples
 * in and only then moves the count on. The count is the one record of how much is valid: size(),
 * pieces() and the header all derive from it, so write_header() belongs after the last append().
 */
#include "recording/meeting_file.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "recording/wav_format.hpp"

namespace mirvo {

namespace {

std::unique_ptr<std::uint8_t[]> new_chunk()
{
    // Not zeroed: its pages are touched only as samples are written into them.
    return std::make_unique_for_overwrite<std::uint8_t[]>(MeetingFile::CHUNK_BYTES);
}

void write_samples(const std::int16_t* samples, std::size_t count, std::uint8_t* at)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, samples, 2 * count);
    } else {
        for (std::size_t j = 0; j < count; ++j)
            write_pcm16(at + 2 * j, samples[j]);
    }
}

} // namespace

MeetingFile::MeetingFile(std::size_t max_samples)
{
    // Rounded up to whole chunks: 524,266 samples and the 44-byte header fill exactly 1,048,576
    // bytes, one chunk, and one sample more asks for two.
    m_chunks.reserve((wav_file_size(max_samples) + CHUNK_BYTES - 1) / CHUNK_BYTES);
    m_chunks.push_back(new_chunk());
}

bool MeetingFile::append(std::span<const std::int16_t> samples) noexcept
{
    // The header and the chunks have even sizes, so a sample never straddles two chunks.
    const std::size_t first_byte = wav_file_size(m_samples);
    const std::size_t chunks_needed = (first_byte + 2 * samples.size() + CHUNK_BYTES - 1) / CHUNK_BYTES;
    try {
        while (m_chunks.size() < chunks_needed)
            m_chunks.push_back(new_chunk());
    } catch (const std::bad_alloc&) {
        // Nothing has been copied yet and m_samples is unchanged. Chunks this call did add stay in
        // the list, where the next append() finds them.
        return false;
    }
    std::size_t at = first_byte;
    while (!samples.empty()) {
        const auto within = at % CHUNK_BYTES;
        // Fills up the current chunk first: 600,000 samples appended to an empty file put 524,266
        // in chunk 0 and the other 75,734 at the start of chunk 1.
        const auto count = std::min(samples.size(), (CHUNK_BYTES - within) / 2);
        write_samples(samples.data(), count, m_chunks[at / CHUNK_BYTES].get() + within);
        samples = samples.subspan(count);
        at += 2 * count;
    }
    m_samples = (at - WAV_HEADER_SIZE) / 2;
    return true;
}

void MeetingFile::write_header()
{
    write_wav_header(std::span<std::uint8_t, WAV_HEADER_SIZE>(m_chunks.front().get(), WAV_HEADER_SIZE), m_samples);
}

std::size_t MeetingFile::size() const { return wav_file_size(m_samples); }

std::vector<std::span<const std::byte>> MeetingFile::pieces() const
{
    std::vector<std::span<const std::byte>> pieces;
    pieces.reserve(m_chunks.size());
    const auto total = size();
    // Bounded by the file's size rather than by the number of chunks, so a chunk that holds no
    // samples yet gives no piece.
    for (std::size_t start = 0, chunk = 0; start < total; start += CHUNK_BYTES, ++chunk) {
        const auto length = std::min(CHUNK_BYTES, total - start);
        pieces.push_back(std::as_bytes(std::span<const std::uint8_t>(m_chunks[chunk].get(), length)));
    }
    return pieces;
}

} // namespace mirvo
