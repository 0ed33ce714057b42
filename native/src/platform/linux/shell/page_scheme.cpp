#include "platform/linux/shell/page_scheme.hpp"

#include <string>

#include "app/page_files.hpp"

namespace mirvo {

namespace {

void serve_page_file(WebKitURISchemeRequest* request, gpointer)
{
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file = page_file_for_path(path ? path : "");

    const auto size = file.content.size();
    auto* owned = new std::string(std::move(file.content)); // freed with the bytes
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, std::string(file.content_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

} // namespace

void register_page_scheme(WebKitWebContext* context)
{
    const std::string scheme(PAGE_SCHEME);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page_file, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), scheme.c_str());
}

bool is_page_uri(std::string_view uri) { return uri.starts_with(std::string(PAGE_SCHEME) + "://"); }

} // namespace mirvo
