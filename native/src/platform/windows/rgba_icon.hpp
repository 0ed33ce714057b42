#pragma once

#include <expected>
#include <string>

#include <windows.h>

#include "platform/c_handle.hpp"
#include "platform/rgba_image.hpp"

namespace mirvo {

using IconHandle = CHandle<HICON__, DestroyIcon>;

// An icon of the image's pixels, its alpha kept; fails for an image that is not whole.
std::expected<IconHandle, std::string> icon_from_rgba(const RgbaImage& image);

} // namespace mirvo
