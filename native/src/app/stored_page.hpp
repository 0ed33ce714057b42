#pragma once

#include <span>
#include <string>

namespace mirvo {

// A page file's bytes as the build stored them, made whole again. How they are stored is the
// build's choice, one source file per way: Brotli where the build has it, as they are elsewhere.
std::string unpack_stored_page(std::span<const unsigned char> stored);

} // namespace mirvo
