#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <webkit2/webkit2.h>

#include "platform/shell.hpp"

namespace mirvo {

// The private origin the page is served from, <scheme>://localhost/<file>, under the scheme the
// program names.
class PageOrigin {
public:
    explicit PageOrigin(std::string scheme)
        : m_scheme(std::move(scheme))
    {
    }

    const std::string& scheme() const { return m_scheme; }
    std::string entry_uri() const { return m_scheme + "://localhost/index.html"; }
    // Every page of the origin, as WebKit's allow lists write it.
    std::string every_page() const { return m_scheme + "://*/*"; }
    bool holds(std::string_view uri) const { return uri.starts_with(m_scheme + "://"); }

private:
    std::string m_scheme;
};

// Serves the page's files from `files` under the origin's scheme in this context.
void register_page_scheme(WebKitWebContext* context, const PageOrigin& origin, PageFileSource files);

} // namespace mirvo
