/*
 * Plays the WebView2 runtime for a test: the shell calls it through COM interfaces, and it writes
 * what was asked into the one Runtime object behind runtime(), where the test reads it. A start
 * goes from the loader entry to Environment, then to a Controller and the View kept in g_view,
 * with completion calls put off through later() until the thread dispatches messages. The Runtime
 * methods near the end play the page: they raise the View's events at once and read the handlers'
 * decisions back from the argument object. g_later, g_view and the Runtime have no locks, so the
 * test and the shell must use them from one thread.
 */
#include "windows/webview/standin/standin_runtime.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include <shlwapi.h>
#include <wrl/client.h>

#include "platform/c_handle.hpp"
#include "webview2_stubs.hpp"

namespace standin {

namespace {

using Microsoft::WRL::ComPtr;

// A COM object of one interface and the interfaces it derives from (`Bases`); the reference
// count owns it.
template<typename Self, typename Interface, typename Stub, typename... Bases> class Object : public Stub {
public:
    // Answers for IUnknown, Interface and the listed Bases. Environment lists
    // ICoreWebView2Environment but no version between it and 10, so asking for one of those gives
    // E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (!object)
            return E_POINTER;
        // With an empty Bases pack the fold over || is false, which leaves two known ids.
        const bool known = id == __uuidof(IUnknown) || id == __uuidof(Interface) || ((id == __uuidof(Bases)) || ...);
        // The cast to Self picks an offers() that the class declares itself, without a virtual
        // call.
        if (!known || !static_cast<const Self*>(this)->offers(id)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The pointer handed out carries a reference of its own, which the caller releases.
        this->AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local, because the object may be gone after the destroy below and m_references
        // can no longer be read then.
        const ULONG left = --m_references;
        if (left == 0)
            mirvo::destroy_released<Self>(static_cast<Self*>(this));
        return left;
    }

    // Whether it answers for this one of its interfaces now; a stand-in may hide this.
    bool offers(REFIID) const { return true; }

private:
    // Starts at 1 for whoever creates the object, which is why make() attaches the pointer.
    std::atomic<ULONG> m_references = 1;
};

// Wraps a new object in a ComPtr that takes over the count of 1 it starts with. Assigning the raw
// pointer would raise the count to 2, and the object would never be destroyed.
template<typename T, typename... Args> ComPtr<T> make(Args&&... args)
{
    ComPtr<T> made;
    made.Attach(std::make_unique<T>(std::forward<Args>(args)...).release());
    return made;
}

// Copies a text for an out parameter. Callers of WebView2 free such strings with CoTaskMemFree, so
// the memory has to come from CoTaskMemAlloc.
wchar_t* handed_out(const std::wstring& text)
{
    // One character more than the text, for the terminator: a text of 5 characters takes 6 * 2 =
    // 12 bytes with Windows' two-byte wchar_t.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    text.copy(copy, text.size());
    // wstring::copy writes no terminator of its own.
    copy[text.size()] = L'\0';
    return copy;
}

// What the runtime does later, from the thread's message loop, as the real one calls its
// completion handlers and events.
std::deque<std::function<void()>> g_later;

// Drains the whole queue in the order it was filled, including work added by the work it runs.
// later() sets a timer per item, so the other timers of a batch may find the queue empty and just
// remove themselves.
void CALLBACK run_later(HWND, UINT, UINT_PTR timer, DWORD)
{
    // A timer repeats until it is killed.
    KillTimer(nullptr, timer);
    while (!g_later.empty()) {
        // Taken off the queue before it runs: the work may add to g_later, or dispatch messages
        // and so enter this function again, and the same item must not run twice.
        auto work = std::move(g_later.front());
        g_later.pop_front();
        work();
    }
}

// Puts work off until the calling thread dispatches messages, so the shell's call returns before
// its completion handler is called. Nothing runs if the thread has no message loop.
void later(std::function<void()> work)
{
    g_later.push_back(std::move(work));
    // Without a window, SetTimer ignores the id given and makes a new timer, whose id run_later
    // receives and kills.
    SetTimer(nullptr, 0, 0, run_later);
}

// Each setter writes straight to the Runtime's map, so the test sees which settings were touched
// as well as their values.
class Settings final : public Object<Settings, ICoreWebView2Settings, StubICoreWebView2Settings> {
public:
// #name turns the macro's argument into the map's key: put_IsScriptEnabled(FALSE) stores FALSE
// under "IsScriptEnabled". A second call overwrites the first.
#define STANDIN_SETTING(name)                                                                                          \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override                                                          \
    {                                                                                                                  \
        runtime().settings[#name] = value;                                                                             \
        return S_OK;                                                                                                   \
    }
    STANDIN_SETTING(IsScriptEnabled)
    STANDIN_SETTING(IsWebMessageEnabled)
    STANDIN_SETTING(AreDefaultScriptDialogsEnabled)
    STANDIN_SETTING(IsStatusBarEnabled)
    STANDIN_SETTING(AreDevToolsEnabled)
    STANDIN_SETTING(AreDefaultContextMenusEnabled)
    STANDIN_SETTING(AreHostObjectsAllowed)
    STANDIN_SETTING(IsZoomControlEnabled)
    STANDIN_SETTING(IsBuiltInErrorPageEnabled)
#undef STANDIN_SETTING
};

// Holds the shell's answer to a request. The stream is kept by reference, and its bytes are read
// when read() is called, not when the response is made.
class ResourceResponse final
    : public Object<ResourceResponse, ICoreWebView2WebResourceResponse, StubICoreWebView2WebResourceResponse> {
public:
    ResourceResponse(IStream* content, int status, const wchar_t* reason, const wchar_t* headers)
        : m_content(content)
    {
        // Tells this response from a default one, which stands for a request that no handler
        // answered.
        m_read.answered = true;
        m_read.status = status;
        // A wstring cannot be built from a null pointer, so a missing reason or missing headers
        // become empty texts.
        m_read.reason = reason ? reason : L"";
        m_read.headers = headers ? headers : L"";
    }

    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override
    {
        *status = m_read.status;
        return S_OK;
    }

    Response read() const
    {
        Response read = m_read;
        if (m_content) {
            // Whoever filled the stream may have left its position at the end, where a read would
            // get nothing.
            LARGE_INTEGER start {};
            m_content->Seek(start, STREAM_SEEK_SET, nullptr);
            char chunk[4096];
            ULONG got = 0;
            // A body of 5000 bytes comes as 4096, then 904, then 0, which ends the loop. The count
            // is tested too, because a stream may report its end with a success code.
            while (SUCCEEDED(m_content->Read(chunk, sizeof chunk, &got)) && got > 0)
                read.body.append(chunk, got);
        }
        return read;
    }

private:
    ComPtr<IStream> m_content;
    Response m_read;
};

class ResourceRequest final
    : public Object<ResourceRequest, ICoreWebView2WebResourceRequest, StubICoreWebView2WebResourceRequest> {
public:
    explicit ResourceRequest(std::wstring uri)
        : m_uri(std::move(uri))
    {
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = handed_out(m_uri);
        return S_OK;
    }

private:
    std::wstring m_uri;
};

// Carries the request to the handlers and their response back; View::request() reads it once they
// have run.
class ResourceRequested final : public Object<ResourceRequested, ICoreWebView2WebResourceRequestedEventArgs,
                                    StubICoreWebView2WebResourceRequestedEventArgs> {
public:
    ResourceRequested(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : m_request(make<ResourceRequest>(std::move(uri)))
        , m_context(context)
    {
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override
    {
        return m_request.CopyTo(request);
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override
    {
        *context = m_context;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override
    {
        // The assignment takes a reference, so the response outlives the handler's own pointer. A
        // second call replaces the first response.
        m_response = response;
        return S_OK;
    }

    // Responses come from the stand-in's environment alone.
    Response read() const
    {
        return m_response ? static_cast<ResourceResponse*>(m_response.Get())->read() : Response {};
    }

private:
    ComPtr<ICoreWebView2WebResourceRequest> m_request;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
    ComPtr<ICoreWebView2WebResourceResponse> m_response;
};

// With json_only the text is handed out as JSON and the string getter fails; without it the text
// is a string, which the JSON getter wraps in quotes.
class MessageReceived final : public Object<MessageReceived, ICoreWebView2WebMessageReceivedEventArgs,
                                  StubICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageReceived(std::wstring source, std::wstring message, bool json_only)
        : m_source(std::move(source))
        , m_message(std::move(message))
        , m_json_only(json_only)
    {
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override
    {
        *source = handed_out(m_source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override
    {
        // A string message reaches JSON readers quoted; the test gives plain texts only there.
        *json = handed_out(m_json_only ? m_message : L"\"" + m_message + L"\"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override
    {
        if (m_json_only) {
            *text = nullptr;
            return E_INVALIDARG; // as the runtime answers for a message that is not a string
        }
        *text = handed_out(m_message);
        return S_OK;
    }

private:
    std::wstring m_source;
    std::wstring m_message;
    bool m_json_only;
};

// The cancel flag starts as FALSE, so a navigation goes on unless a handler cancels it.
class NavigationStarting final : public Object<NavigationStarting, ICoreWebView2NavigationStartingEventArgs,
                                     StubICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStarting(std::wstring uri, bool by_user)
        : m_uri(std::move(uri))
        , m_by_user(by_user)
    {
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = handed_out(m_uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override
    {
        *by_user = m_by_user;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override
    {
        *cancel = m_cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override
    {
        m_cancel = cancel;
        return S_OK;
    }

private:
    std::wstring m_uri;
    BOOL m_by_user;
    BOOL m_cancel = FALSE;
};

class NewWindowRequested final : public Object<NewWindowRequested, ICoreWebView2NewWindowRequestedEventArgs,
                                     StubICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowRequested(std::wstring uri, bool by_user)
        : m_uri(std::move(uri))
        , m_by_user(by_user)
    {
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = handed_out(m_uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override
    {
        *by_user = m_by_user;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override
    {
        *handled = m_handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override
    {
        m_handled = handled;
        return S_OK;
    }

private:
    std::wstring m_uri;
    BOOL m_by_user;
    BOOL m_handled = FALSE;
};

// Success is the one outcome played here; a navigation that was cancelled gets no completion event
// at all.
class NavigationCompleted final : public Object<NavigationCompleted, ICoreWebView2NavigationCompletedEventArgs,
                                      StubICoreWebView2NavigationCompletedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override
    {
        *success = TRUE;
        return S_OK;
    }
};

// One kind of event: its handlers, called in the order they were added.
template<typename Handler> class Event {
public:
    // Keeps a reference to the handler for as long as the event exists. Tokens count from 1: the
    // first handler gets 1, the second 2.
    HRESULT add(Handler* handler, EventRegistrationToken* token)
    {
        if (!handler || !token)
            return E_INVALIDARG;
        m_handlers.emplace_back(handler);
        token->value = static_cast<__int64>(m_handlers.size());
        return S_OK;
    }
    // Calls the handlers inside this call, so their decisions are in the argument object when it
    // returns.
    template<typename Args> void raise(ICoreWebView2* sender, Args* args) const
    {
        for (const auto& handler : m_handlers)
            handler->Invoke(sender, args);
    }

private:
    std::vector<ComPtr<Handler>> m_handlers;
};

// The interface's methods are the shell's side and mostly record; start_navigation(), request(),
// receive() and open_window() are the page's side.
class View final : public Object<View, ICoreWebView2, StubICoreWebView2> {
public:
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override
    {
        return m_settings.CopyTo(settings);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override
    {
        runtime().navigations.emplace_back(uri);
        // As the runtime would: the navigation starts, then completes, both later.
        later([self = ComPtr<View>(this), address = std::wstring(uri)] {
            // A cancelled navigation stops here, so the shell is not told that a page loaded.
            if (!self->start_navigation(address, false))
                return;
            const auto completed = make<NavigationCompleted>();
            self->m_completed.raise(self.Get(), completed.Get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override
    {
        runtime().filters.push_back({ uri, context });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override
    {
        // The script is recorded and not run, and the id given to the handler is a fixed text.
        runtime().document_scripts.emplace_back(script);
        if (done) {
            later([handler = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(done)] {
                handler->Invoke(S_OK, L"standin-script");
            });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override
    {
        runtime().posted.emplace_back(message);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override
    {
        return m_starting.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) override
    {
        return m_completed.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) override
    {
        return m_resource_requested.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) override
    {
        return m_message_received.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) override
    {
        return m_new_window.add(handler, token);
    }

    // Returns true when no handler cancelled. The shell's own Navigate comes here from the queue
    // and completes afterwards; a navigation of the page comes here directly and gets no
    // completion event.
    bool start_navigation(const std::wstring& uri, bool by_user)
    {
        const auto args = make<NavigationStarting>(uri, by_user);
        m_starting.raise(this, args.Get());
        BOOL cancelled = FALSE;
        args->get_Cancel(&cancelled);
        return !cancelled;
    }

    // A handler has to put its response before it returns, as the answer is read right after the
    // event.
    Response request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
    {
        const auto args = make<ResourceRequested>(uri, context);
        m_resource_requested.raise(this, args.Get());
        return args->read();
    }

    void receive(const std::wstring& source, const std::wstring& message, bool json_only)
    {
        const auto args = make<MessageReceived>(source, message, json_only);
        m_message_received.raise(this, args.Get());
    }

    NewWindow open_window(const std::wstring& uri, bool by_user)
    {
        const auto args = make<NewWindowRequested>(uri, by_user);
        m_new_window.raise(this, args.Get());
        BOOL handled = FALSE;
        args->get_Handled(&handled);
        return { handled != FALSE };
    }

private:
    ComPtr<ICoreWebView2Settings> m_settings = make<Settings>();
    Event<ICoreWebView2NavigationStartingEventHandler> m_starting;
    Event<ICoreWebView2NavigationCompletedEventHandler> m_completed;
    Event<ICoreWebView2WebResourceRequestedEventHandler> m_resource_requested;
    Event<ICoreWebView2WebMessageReceivedEventHandler> m_message_received;
    Event<ICoreWebView2NewWindowRequestedEventHandler> m_new_window;
};

// The view of the last web view the shell made.
ComPtr<View> g_view;

// Hands out g_view rather than a view of its own, so g_view must be set before the shell gets a
// controller.
class Controller final : public Object<Controller, ICoreWebView2Controller, StubICoreWebView2Controller> {
public:
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override { return g_view.CopyTo(view); }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override
    {
        runtime().bounds = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override
    {
        *bounds = runtime().bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override
    {
        // Set for TRUE and FALSE alike: it tells that visibility was asked for, not which.
        runtime().visible_asked = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override
    {
        ++runtime().focus_moves;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override
    {
        // Leaves g_view in place, so the page's side can still be played until reset() or the next
        // start.
        runtime().closed = true;
        return S_OK;
    }
};

class ControllerOptions final
    : public Object<ControllerOptions, ICoreWebView2ControllerOptions, StubICoreWebView2ControllerOptions> {
public:
    HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL in_private) override
    {
        m_in_private = in_private;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* in_private) override
    {
        *in_private = m_in_private;
        return S_OK;
    }

private:
    BOOL m_in_private = FALSE;
};

class Environment final
    : public Object<Environment, ICoreWebView2Environment10, StubICoreWebView2Environment10, ICoreWebView2Environment> {
public:
    // Hides Object::offers(). With offers_options false the newer interface is refused while the
    // base one is still found, as with an older runtime.
    bool offers(REFIID id) const { return id != __uuidof(ICoreWebView2Environment10) || runtime().offers_options; }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override
    {
        return make<ControllerOptions>().CopyTo(options);
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(HWND parent,
        ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override
    {
        // The choice is noted here and the rest is left to the plain call. A shell that makes the
        // plain call directly leaves in_private as it was.
        BOOL in_private = FALSE;
        options->get_IsInPrivateModeEnabled(&in_private);
        runtime().in_private = in_private != FALSE;
        return CreateCoreWebView2Controller(parent, done);
    }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override
    {
        runtime().parent = parent;
        later([handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(done)] {
            // Read when the queue runs: the call itself has already returned S_OK, and the failure
            // arrives through the handler.
            const HRESULT failure = runtime().fail_controller;
            if (FAILED(failure)) {
                handler->Invoke(failure, nullptr);
                return;
            }
            // In place before the handler runs, because the handler may ask the controller for its
            // view at once. The new view starts without event handlers.
            g_view = make<View>();
            // This controller's own reference ends with the statement; a handler that keeps the
            // controller takes another.
            handler->Invoke(S_OK, make<Controller>().Get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
        ICoreWebView2WebResourceResponse** response) override
    {
        return make<ResourceResponse>(content, status, reason, headers).CopyTo(response);
    }
};

} // namespace

// Restores the fields' defaults, the S_OK results among them, so a test sets its failures after
// the reset.
void Runtime::reset()
{
    *this = Runtime();
    // Drops the handlers of the shell that ended; without a view the page's methods below return
    // their defaults.
    g_view.Reset();
}

Response Runtime::request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
{
    return g_view ? g_view->request(uri, context) : Response {};
}

void Runtime::post_from_page(const std::wstring& source, const std::wstring& message, bool json_only)
{
    if (g_view)
        g_view->receive(source, message, json_only);
}

// False when a handler cancelled, and also when there is no view yet.
bool Runtime::navigate_from_page(const std::wstring& uri, bool by_user)
{
    return g_view && g_view->start_navigation(uri, by_user);
}

NewWindow Runtime::open_window_from_page(const std::wstring& uri, bool by_user)
{
    return g_view ? g_view->open_window(uri, by_user) : NewWindow {};
}

// Exported from the DLL, so the test's calls and the shell's meet in this one object.
Runtime& runtime()
{
    static Runtime the_runtime;
    return the_runtime;
}

} // namespace standin

// The loader's one entry the shell asks for.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)
{
    using namespace standin;
    auto& script = runtime();
    // Fails in the call itself: the folder is not recorded, no work is queued and the handler is
    // not called.
    if (FAILED(script.fail_at_once))
        return script.fail_at_once;
    script.user_data_folder = user_data_folder ? user_data_folder : L"";
    later([handler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(done)] {
        // Fails late: the shell has had S_OK from the call and learns of this from its handler.
        const HRESULT failure = runtime().fail_environment;
        if (FAILED(failure)) {
            handler->Invoke(failure, nullptr);
            return;
        }
        handler->Invoke(S_OK, make<Environment>().Get());
    });
    return S_OK;
}
