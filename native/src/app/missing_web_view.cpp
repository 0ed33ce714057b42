/*
 * Fills the notice with the product's name, a fixed question and the address that goes with it.
 */
#include "app/missing_web_view.hpp"

#include <string>

#include "build_config.hpp"

namespace mirvo {

namespace {

// Microsoft's page with the runtime's installers.
constexpr const char* WEB_VIEW_DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/";

} // namespace

WebViewMissingNotice missing_web_view_notice()
{
    // The text asks about opening the download page, so it and `help_address` have to change
    // together.
    return {
        .title = std::string(PRODUCT_NAME),
        .text = "Не найдена среда выполнения Microsoft Edge WebView2: без неё Mirvo не может показать своё окно.\n\n"
                "Открыть страницу загрузки WebView2 в браузере?",
        .help_address = WEB_VIEW_DOWNLOAD_PAGE,
    };
}

} // namespace mirvo
