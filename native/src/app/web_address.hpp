#pragma once

#include <string_view>

namespace mirvo {

// True for an absolute http or https address with a host ("https://mirvo.ru/app").
bool is_web_address(std::string_view text);

} // namespace mirvo
