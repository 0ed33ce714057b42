/*
 * Looks a request path up in a fixed table and unpacks the chosen file anew on each call.
 */
#include "app/page_files.hpp"

#include <array>
#include <span>

#include "app/stored_files.hpp"
#include "app/stored_page.hpp"

namespace mirvo {

namespace {

struct StoredPageFile {
    std::string_view path;
    std::span<const unsigned char> (*stored)();
    std::string_view content_type;
};

// The entry page has to stay first, because the lookup falls back to the front element.
constexpr std::array stored_page = {
    StoredPageFile { "/index.html", stored::page_index_html, "text/html; charset=utf-8" },
    StoredPageFile { "/main.js", stored::page_main_js, "text/javascript; charset=utf-8" },
    StoredPageFile { "/styles.css", stored::page_styles_css, "text/css; charset=utf-8" },
};

} // namespace

PageFile page_file_for_path(std::string_view path)
{
    const StoredPageFile* chosen = &stored_page.front();
    for (const auto& file : stored_page) {
        // The whole path must match: "/" or "/main.js?v=1" yields the entry page.
        if (file.path == path)
            chosen = &file;
    }
    return { unpack_stored_page(chosen->stored()), chosen->content_type };
}

} // namespace mirvo
