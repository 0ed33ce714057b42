#pragma once

#include <string>
#include <string_view>

#include "service/service_endpoint.hpp"

namespace mirvo {

inline constexpr std::string_view SIGN_IN_PATH = "/auth/login";
inline constexpr std::string_view MEETINGS_PATH = "/meetings";

// An endpoint's address: the API base directly followed by the path, nothing inserted or encoded.
std::string service_url(const ServiceEndpoint& service, std::string_view path);

} // namespace mirvo
