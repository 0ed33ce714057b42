#pragma once

#include <span>

// Files the build stores inside the program (generated sources).
namespace mirvo::stored {

// The page, stored as unpack_stored_page reads it.
std::span<const unsigned char> page_index_html();
std::span<const unsigned char> page_main_js();
std::span<const unsigned char> page_styles_css();
std::span<const unsigned char> root_certificates_pem();
std::span<const unsigned char> icon_32_rgba(); // 32×32, RGBA, rows top to bottom

} // namespace mirvo::stored
