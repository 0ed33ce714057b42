#pragma once

#include "platform/opener.hpp"

namespace mirvo {

// Opens addresses with GIO's default handler for their scheme (the default browser for web
// addresses).
class GioOpener final : public Opener {
public:
    void open(std::string_view uri) override;
};

} // namespace mirvo
