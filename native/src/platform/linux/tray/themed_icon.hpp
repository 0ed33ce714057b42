#pragma once

#include <string>

namespace mirvo {

// `name` when the display's icon theme holds an icon of that name (the program is installed),
// else empty (it runs from its build folder, or there is no display).
std::string installed_icon_name(const std::string& name);

} // namespace mirvo
