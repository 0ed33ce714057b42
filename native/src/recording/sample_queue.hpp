#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace mirvo {

// A track's samples at the output rate that wait for the other track's samples of the same
// index: first in, first out. Kept in chunks, so that a track that runs far ahead never moves
// what it queued; a chunk that empties is kept for the next one, so a queue that stays short
// allocates nothing after its first chunk.
class SampleQueue {
public:
    static constexpr std::size_t CHUNK_SAMPLES = 8192;

    std::size_t size() const { return m_size; }

    // Throws std::bad_alloc, having queued nothing, when a new chunk cannot be had.
    void push(std::span<const float> samples);
    // Moves the first into.size() samples (at most size()) into `into`.
    void pop(std::span<float> into);
    // Forgets every sample; keeps a chunk for later.
    void clear();

private:
    using Chunk = std::unique_ptr<float[]>;

    Chunk new_chunk();

    std::vector<Chunk> m_chunks;
    Chunk m_spare;
    std::size_t m_front = 0; // where the first sample lies in the first chunk
    std::size_t m_size = 0;
};

} // namespace mirvo
