#include "platform/linux/shell/page_scheme.hpp"

#include <memory>
#include <string>

#include "platform/c_handle.hpp"
#include "platform/linux/gobject_ptr.hpp"

namespace mirvo {

namespace {

void serve_page_file(WebKitURISchemeRequest* request, gpointer files)
{
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file = (*static_cast<PageFileSource*>(files))(path ? path : "");

    // The bytes are read where they lie; the GBytes owns the string and frees it with itself.
    auto content = std::make_unique<std::string>(std::move(file.content));
    const char* data = content->data();
    const auto size = content->size();
    const CHandle<GBytes, g_bytes_unref> bytes(
        g_bytes_new_with_free_func(data, size, destroy_released<std::string>, content.release()));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));

    const GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_content_type(response.get(), file.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

void register_page_scheme(WebKitWebContext* context, const PageOrigin& origin, PageFileSource files)
{
    // The context owns the source from here and frees it when it goes.
    webkit_web_context_register_uri_scheme(context, origin.scheme().c_str(), serve_page_file,
        std::make_unique<PageFileSource>(std::move(files)).release(), destroy_released<PageFileSource>);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), origin.scheme().c_str());
}

} // namespace mirvo
