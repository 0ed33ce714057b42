#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/shell.hpp"

namespace mirvo {

// The private origin the page is served from: mirvo://localhost/<file>.
inline constexpr std::string_view PAGE_SCHEME = "mirvo";
inline constexpr std::string_view PAGE_ENTRY_URI = "mirvo://localhost/index.html";

// Serves the page's files from `files` under the private scheme of this context.
void register_page_scheme(WebKitWebContext* context, PageFileSource files);

bool is_page_uri(std::string_view uri);

} // namespace mirvo
