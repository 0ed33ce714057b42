#pragma once

#include <optional>
#include <string_view>

namespace mirvo {

// The reason phrase shown beside a refused upload's status code, or nothing for a code without
// one. Success codes and 401 never need one and have none here.
std::optional<std::string_view> status_reason_phrase(int status);

} // namespace mirvo
