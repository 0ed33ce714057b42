#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace mirvo {

// What a command answers the page: a JSON value, or the Russian text it shows unchanged.
using CommandResult = std::expected<nlohmann::json, std::string>;

} // namespace mirvo
