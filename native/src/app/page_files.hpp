#pragma once

#include <string>
#include <string_view>

namespace mirvo {

struct PageFile {
    std::string content;
    std::string_view content_type;
};

// The stored page file for a request path, decompressed. Any path other than the three
// files yields the entry page, so the window never shows an error document.
PageFile page_file_for_path(std::string_view path);

} // namespace mirvo
