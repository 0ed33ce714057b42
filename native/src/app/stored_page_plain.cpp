#include "app/stored_page.hpp"

namespace mirvo {

// Where the build has no Brotli encoder for its target (mingw on Debian), the page is stored as
// it is: a few tens of kilobytes more in the program.
std::string unpack_stored_page(std::span<const unsigned char> stored)
{
    return { reinterpret_cast<const char*>(stored.data()), stored.size() };
}

} // namespace mirvo
