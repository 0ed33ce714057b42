/*
 * Hooks one handler into the view's resource requests and answers them from memory. The filter
 * goes in first, because WebView2 raises the event just for addresses that a filter matches, and a
 * failure there ends the setup. Each request is then sorted by its address: the origin's own go to
 * the file source by path, the others get the refusal. The handler owns its copies of the origin,
 * the file source and the environment, since it runs long after the setup call has returned.
 */
#include "platform/windows/shell/page_requests.hpp"

#include <string>
#include <utility>

#include <shlwapi.h>

#include "platform/windows/shell/co_task_text.hpp"
#include "platform/windows/shell/com_callback.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

using Microsoft::WRL::ComPtr;

ComPtr<ICoreWebView2WebResourceResponse> file_response(ICoreWebView2Environment* environment, const ServedFile& file)
{
    ComPtr<IStream> content;
    // SHCreateMemStream copies the bytes, so the response does not depend on the file's lifetime.
    // Attach takes over the one reference it returns; an assignment would add another and leak the
    // stream.
    content.Attach(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(file.content.data()), static_cast<UINT>(file.content.size())));
    const auto headers = wide_text("Content-Type: " + file.content_type);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    environment->CreateWebResourceResponse(content.Get(), 200, L"OK", headers.c_str(), &response);
    return response;
}

ComPtr<ICoreWebView2WebResourceResponse> refusal(ICoreWebView2Environment* environment)
{
    ComPtr<ICoreWebView2WebResourceResponse> response;
    environment->CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"", &response);
    return response;
}

} // namespace

HRESULT serve_page_requests(
    ICoreWebView2* view, ICoreWebView2Environment* environment, PageOrigin origin, PageFileSource files)
{
    const HRESULT filtered = view->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(filtered))
        return filtered;
    // The handler keeps the environment that makes its responses.
    ComPtr<ICoreWebView2Environment> responses(environment);
    auto answer = [origin = std::move(origin), files = std::move(files), responses](
                      ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        wchar_t* address = nullptr;
        if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&address)))
            return args->put_Response(refusal(responses.Get()).Get());
        const auto uri = taken_text(address);
        // The query and fragment are cut before the lookup: "/app.js?v=2" under the origin asks
        // the source for "/app.js".
        const auto response
            = origin.holds(uri) ? file_response(responses.Get(), files(origin.path_of(uri))) : refusal(responses.Get());
        return args->put_Response(response.Get());
    };
    EventRegistrationToken token;
    return view->add_WebResourceRequested(
        com_callback<ICoreWebView2WebResourceRequestedEventHandler>(std::move(answer)).Get(), &token);
}

} // namespace mirvo
