#pragma once

#include <string_view>

namespace mirvo {

// Opens an address with the system's default handler. Whether that worked is not reported:
// nobody acts on it.
class Opener {
public:
    virtual ~Opener() = default;
    virtual void open(std::string_view uri) = 0;
};

} // namespace mirvo
