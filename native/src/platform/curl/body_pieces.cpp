/*
 * Walks a list of byte views with a piece index and an offset inside that piece, which read
 * advances and seek sets anew. The views own nothing, so the bytes behind them must outlive the
 * reader.
 */
#include "platform/curl/body_pieces.hpp"

#include <algorithm>

namespace mirvo {

BodyPieces::BodyPieces(std::vector<std::span<const std::byte>> pieces)
    : m_pieces(std::move(pieces))
{
    for (const auto& piece : m_pieces)
        m_size += piece.size();
}

std::size_t BodyPieces::read(std::span<std::byte> into)
{
    std::size_t copied = 0;
    // One call may cross several pieces; an empty piece copies nothing and is stepped over.
    while (copied < into.size() && m_piece < m_pieces.size()) {
        const auto rest = m_pieces[m_piece].subspan(m_offset);
        const auto count = std::min(rest.size(), into.size() - copied);
        std::ranges::copy(rest.first(count), into.begin() + static_cast<std::ptrdiff_t>(copied));
        copied += count;
        m_offset += count;
        if (m_offset == m_pieces[m_piece].size()) {
            ++m_piece;
            m_offset = 0;
        }
    }
    return copied;
}

bool BodyPieces::seek(std::uint64_t position)
{
    if (position > m_size)
        return false;
    m_piece = 0;
    // With pieces of 3, 0 and 5 bytes, position 4 passes the first two and leaves offset 1 in the
    // third. A position equal to the size passes them all, so the next read returns 0.
    while (m_piece < m_pieces.size() && position >= m_pieces[m_piece].size()) {
        position -= m_pieces[m_piece].size();
        ++m_piece;
    }
    m_offset = static_cast<std::size_t>(position);
    return true;
}

} // namespace mirvo
