#pragma once

#include <cstddef>
#include <span>

namespace mirvo {

// Pixels as bytes R, G, B, A, rows top to bottom, borrowed from whoever holds them.
struct RgbaImage {
    std::span<const unsigned char> rgba;
    int width = 0;
    int height = 0;

    // Whether the bytes are exactly width × height pixels of a non-empty image.
    bool is_whole() const
    {
        return width > 0 && height > 0
            && rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
};

} // namespace mirvo
