/*
 * Reports when the default input or output device changes. Windows calls the notification object,
 * which does no more than set an event; the watch's own thread then wakes, reads both default
 * endpoints again and compares their ids with the last ones it knew. on_event therefore runs on
 * that thread, and must not destroy the watch, whose destructor joins it. open waits until the
 * registration has succeeded or failed.
 */
#include "platform/windows/audio/endpoint_watch.hpp"

#include <system_error>

#include "platform/windows/audio/audio_error_text.hpp"
#include "platform/windows/audio/com_apartment.hpp"

namespace mirvo {

namespace {

// The default endpoint of one direction as its id: empty when there is none.
std::wstring default_endpoint(IMMDeviceEnumerator& devices, EDataFlow flow)
{
    ComPtr<IMMDevice> device;
    // A failed call counts as having no default endpoint, so losing the last device shows up as a
    // change to an empty id.
    if (FAILED(devices.GetDefaultAudioEndpoint(flow, eConsole, device.put())))
        return {};
    WCHAR* raw = nullptr;
    if (FAILED(device->GetId(&raw)))
        return {};
    const CoTaskMemPtr<WCHAR> id(raw);
    return id.get();
}

} // namespace

HRESULT EndpointWatch::Notifications::QueryInterface(REFIID interface_id, void** object)
{
    if (!object)
        return E_POINTER;
    if (interface_id == __uuidof(IUnknown) || interface_id == __uuidof(IMMNotificationClient)) {
        *object = static_cast<IMMNotificationClient*>(this);
        // COM's rule: a pointer handed out by QueryInterface carries a reference that its receiver
        // releases.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Runs on a thread of the audio system, which must not be held up, so the slower look at the
// devices is left to run.
HRESULT EndpointWatch::Notifications::changed()
{
    SetEvent(m_changed);
    return S_OK;
}

// m_changed resets itself when a wait takes it, so a burst of notifications can shrink to one
// look; m_quit stays set once signalled. The notifications borrow m_changed's handle, so that
// event has to be constructed before them.
EndpointWatch::EndpointWatch(DeviceEventCallback on_event)
    : m_on_event(std::move(on_event))
    , m_changed(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_quit(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    , m_notifications(m_changed.get())
{
}

std::expected<std::unique_ptr<EndpointWatch>, std::string> EndpointWatch::open(DeviceEventCallback on_event)
{
    std::unique_ptr<EndpointWatch> watch(new EndpointWatch(std::move(on_event)));
    if (!watch->m_changed || !watch->m_quit)
        return std::unexpected(failed("cannot create the watch's events", HRESULT_FROM_WIN32(GetLastError())));
    std::promise<std::expected<void, std::string>> registered;
    auto answer = registered.get_future();
    try {
        watch->m_thread
            = std::thread([&watch = *watch, registered = std::move(registered)]() mutable { watch.run(registered); });
    } catch (const std::system_error&) {
        return std::unexpected("cannot start the watch's thread");
    }
    auto result = answer.get();
    if (!result)
        return std::unexpected(result.error());
    return watch;
}

EndpointWatch::~EndpointWatch()
{
    // Without a thread nothing was registered, and there is nothing to undo.
    if (!m_thread.joinable())
        return;
    SetEvent(m_quit.get());
    m_thread.join();
}

void EndpointWatch::run(std::promise<std::expected<void, std::string>>& registered)
{
    const ComApartment com;
    if (!com.usable()) {
        registered.set_value(std::unexpected("cannot use COM on the watch's thread"));
        return;
    }
    ComPtr<IMMDeviceEnumerator> devices;
    HRESULT result = CoCreateInstance(
        __uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator), devices.put_void());
    if (FAILED(result)) {
        registered.set_value(std::unexpected(failed("cannot list the audio devices", result)));
        return;
    }
    result = devices->RegisterEndpointNotificationCallback(&m_notifications);
    if (FAILED(result)) {
        registered.set_value(std::unexpected(failed("cannot watch the audio devices", result)));
        return;
    }
    // Read after registering: no change falls between the two.
    std::wstring input = default_endpoint(*devices, eCapture);
    std::wstring output = default_endpoint(*devices, eRender);
    // The starting ids are read before open is let go, so a change that comes after it returns is
    // measured against them.
    registered.set_value({});

    // m_quit comes first, so it wins when both are set; any result other than m_changed's index, a
    // failed wait included, ends the loop.
    const HANDLE waits[] = { m_quit.get(), m_changed.get() };
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        std::wstring now_input = default_endpoint(*devices, eCapture);
        std::wstring now_output = default_endpoint(*devices, eRender);
        // Only the ids before and after are compared: a default that moves from A to B and back
        // before this look raises no event, and neither does a notification that leaves both
        // defaults alone.
        if (now_output != output)
            m_on_event(DeviceEvent::default_output_changed);
        if (now_input != input)
            m_on_event(DeviceEvent::default_input_changed);
        input = std::move(now_input);
        output = std::move(now_output);
    }
    // Returns once no notification is under way: none reaches the watch after it has gone.
    devices->UnregisterEndpointNotificationCallback(&m_notifications);
}

} // namespace mirvo
