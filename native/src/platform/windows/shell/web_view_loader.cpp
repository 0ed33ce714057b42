/*
 * Loads the WebView2 loader from the program's folder, finds its one entry point and passes calls
 * on to it. A WebViewLoader exists only once both steps have succeeded, so create_environment()
 * needs no check.
 */
#include "platform/windows/shell/web_view_loader.hpp"

#include <cstdio>
#include <string>

#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

constexpr const wchar_t* LOADER_FILE = L"WebView2Loader.dll";

// The folder of the running program, with its trailing backslash.
std::wstring program_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit fills the whole buffer, so a length equal to the size means
        // trying again with twice the room: 260, then 520.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

} // namespace

std::expected<WebViewLoader, std::string> WebViewLoader::load()
{
    // By its full path: the loader starts a browser, so it is taken from nowhere but beside the program.
    const auto path = program_folder() + LOADER_FILE;
    // The flags limit the search for the loader's own dependencies to its folder and System32.
    HMODULE module
        = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return std::unexpected(
            "cannot load " + utf8_text(path) + ": " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) {
        FreeLibrary(module);
        return std::unexpected(utf8_text(path) + " is not the WebView2 loader");
    }
    return WebViewLoader(module, create);
}

HRESULT WebViewLoader::create_environment(
    const wchar_t* user_data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const
{
    // The first null picks the installed runtime over one in a given folder; the second leaves the
    // environment's options at their defaults.
    return m_create(nullptr, user_data_folder, nullptr, done);
}

std::string hresult_text(HRESULT result)
{
    // Two characters of prefix, eight digits and the terminator.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

} // namespace mirvo
