/*
 * Queues samples in fixed-size chunks, with positions counted from the start of the first chunk:
 * push writes at m_front + m_size, pop reads at m_front and retires a chunk once it is read
 * through.
 */
#include "recording/sample_queue.hpp"

#include <algorithm>

namespace mirvo {

SampleQueue::Chunk SampleQueue::new_chunk()
{
    if (m_spare)
        return std::move(m_spare);
    return std::make_unique_for_overwrite<float[]>(CHUNK_SAMPLES);
}

void SampleQueue::push(std::span<const float> samples)
{
    // Room first: a chunk that cannot be had leaves the queue as it was (with room to spare).
    const auto end = m_front + m_size + samples.size();
    // With m_front 8000 and m_size 100, pushing 200 samples gives end 8300, so two chunks are
    // needed: 92 samples fill the first and 108 go into the second.
    while (m_chunks.size() * CHUNK_SAMPLES < end)
        m_chunks.push_back(new_chunk());
    auto at = m_front + m_size;
    while (!samples.empty()) {
        const auto within = at % CHUNK_SAMPLES;
        const auto count = std::min(samples.size(), CHUNK_SAMPLES - within);
        std::copy_n(samples.begin(), count, m_chunks[at / CHUNK_SAMPLES].get() + within);
        samples = samples.subspan(count);
        at += count;
        m_size += count;
    }
}

void SampleQueue::pop(std::span<float> into)
{
    while (!into.empty()) {
        const auto count = std::min(into.size(), CHUNK_SAMPLES - m_front);
        std::copy_n(m_chunks.front().get() + m_front, count, into.begin());
        into = into.subspan(count);
        m_front += count;
        m_size -= count;
        if (m_front == CHUNK_SAMPLES) {
            if (!m_spare)
                m_spare = std::move(m_chunks.front());
            m_chunks.erase(m_chunks.begin());
            m_front = 0;
        }
    }
    // Rewinding an emptied queue reuses its partly read chunk from the beginning.
    if (m_size == 0)
        m_front = 0;
}

void SampleQueue::clear()
{
    m_chunks.resize(std::min<std::size_t>(m_chunks.size(), 1));
    m_front = 0;
    m_size = 0;
}

} // namespace mirvo
