/*
 * Turns RGBA pixels into a Windows icon by way of a 32-bit colour bitmap and a one-bit mask. Both
 * bitmaps are temporary: CreateIconIndirect copies them, so their handles free them on return and
 * the caller owns just the icon.
 */
#include "platform/windows/rgba_icon.hpp"

namespace mirvo {

namespace {

using BitmapHandle = CHandle<HBITMAP__, DeleteObject>;

} // namespace

std::expected<IconHandle, std::string> icon_from_rgba(const RgbaImage& image)
{
    if (!image.is_whole())
        return std::unexpected("the icon's image is not whole");
    BITMAPV5HEADER header {};
    header.bV5Size = sizeof(header);
    header.bV5Width = image.width;
    header.bV5Height = -image.height; // rows top to bottom, as the image has them
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    // On a little-endian machine these masks put the bytes of a pixel in memory as blue, green,
    // red, alpha.
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    const BitmapHandle colour(
        CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!colour || !bits)
        return std::unexpected("the icon's bitmap cannot be created");
    auto* pixels = static_cast<unsigned char*>(bits);
    // Swaps red and blue: the bytes 255, 0, 10, 128 become 10, 0, 255, 128. Rows of four-byte
    // pixels need no padding, so one index serves both buffers.
    for (std::size_t at = 0; at < image.rgba.size(); at += 4) {
        pixels[at] = image.rgba[at + 2]; // blue, green, red, alpha
        pixels[at + 1] = image.rgba[at + 1];
        pixels[at + 2] = image.rgba[at];
        pixels[at + 3] = image.rgba[at + 3];
    }
    // The alpha of the colour bitmap decides; the mask only has to exist.
    const BitmapHandle mask(CreateBitmap(image.width, image.height, 1, 1, nullptr));
    if (!mask)
        return std::unexpected("the icon's mask cannot be created");
    ICONINFO info {};
    info.fIcon = TRUE;
    info.hbmColor = colour.get();
    info.hbmMask = mask.get();
    IconHandle icon(CreateIconIndirect(&info));
    if (!icon)
        return std::unexpected("the icon cannot be created");
    return icon;
}

} // namespace mirvo
