#pragma once

#include <string>
#include <string_view>

namespace mirvo {

// The scheme of the page's private origin: the shell serves it as mirvo://localhost/<file>.
inline constexpr std::string_view PAGE_SCHEME = "mirvo";

struct PageFile {
    std::string content;
    std::string_view content_type;
};

// The stored page file for a request path, unpacked. Any path other than the three
// files yields the entry page, so the window never shows an error document.
PageFile page_file_for_path(std::string_view path);

} // namespace mirvo
