#pragma once

#include "platform/opener.hpp"

namespace mirvo {

// Opens web addresses with the system's default browser (ShellExecuteW). Anything but an http or
// https address is refused without a word: ShellExecuteW would as readily run a program or open
// a file named by the text.
class ShellExecuteOpener final : public Opener {
public:
    void open(std::string_view uri) override;
};

// Whether ShellExecuteOpener hands this text on: an absolute http or https address with a host,
// free of spaces and control characters.
bool opens_as_web_address(std::string_view uri);

} // namespace mirvo
