#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mirvo {

// Reads a request body made of several pieces as one stream of bytes, without joining them:
// a recording's body is hundreds of megabytes and must not exist twice.
class BodyPieces {
public:
    explicit BodyPieces(std::vector<std::span<const std::byte>> pieces);

    std::uint64_t size() const { return m_size; }

    // Copies the next bytes into `into`; 0 once the body has been read to its end.
    std::size_t read(std::span<std::byte> into);

    // Moves the reading position; a redirect that keeps the method sends the body again.
    // False for a position past the end.
    bool seek(std::uint64_t position);

private:
    std::vector<std::span<const std::byte>> m_pieces;
    std::uint64_t m_size = 0;
    std::size_t m_piece = 0; // the piece being read
    std::size_t m_offset = 0; // position within it
};

} // namespace mirvo
