#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace mirvo {

// The private origin the page is served from on WebView2: https://<scheme>.localhost/. A scheme
// of its own would have to be registered through the environment's options with an object of
// the program's; an https origin under .localhost is a secure context like it, never leaves the
// computer, and every request to it is answered by the shell itself (page_requests).
class PageOrigin {
public:
    explicit PageOrigin(std::string_view scheme)
        : m_origin("https://" + std::string(scheme) + ".localhost")
    {
    }

    const std::string& origin() const { return m_origin; }
    std::string entry_uri() const { return m_origin + "/index.html"; }
    bool holds(std::string_view uri) const
    {
        return uri.starts_with(m_origin) && uri.substr(m_origin.size()).starts_with('/');
    }
    // The path (and nothing after it) of an address the origin holds.
    std::string path_of(std::string_view uri) const
    {
        auto path = uri.substr(m_origin.size());
        return std::string(path.substr(0, path.find_first_of("?#")));
    }

private:
    std::string m_origin;
};

} // namespace mirvo
