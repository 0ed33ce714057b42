#pragma once

#include <atomic>
#include <expected>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <mmdeviceapi.h>

#include "platform/audio_layer.hpp"
#include "platform/windows/audio/com_ptr.hpp"

namespace mirvo {

// Watches the default capture and render endpoints on a thread of its own. The system's
// notifications (a default changed, a device was added, removed or changed its state) only wake
// that thread, which then asks for both defaults and reports each that is another endpoint than
// before: once per change, however many roles and devices the system told of. A device that goes
// away while a stream uses it is told by that stream (AUDCLNT_E_DEVICE_INVALIDATED).
class EndpointWatch final : public DeviceWatch {
public:
    static std::expected<std::unique_ptr<EndpointWatch>, std::string> open(DeviceEventCallback on_event);
    ~EndpointWatch() override;
    EndpointWatch(const EndpointWatch&) = delete;
    EndpointWatch& operator=(const EndpointWatch&) = delete;

private:
    // The system's calls; each sets the event and returns at once. Its lifetime is the watch's:
    // it is unregistered before the watch goes.
    class Notifications final : public IMMNotificationClient {
    public:
        explicit Notifications(HANDLE changed)
            : m_changed(changed)
        {
        }
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
        ULONG STDMETHODCALLTYPE Release() override { return --m_references; }
        HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return changed(); }
        HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return changed(); }
        HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return changed(); }
        HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return changed(); }
        HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    private:
        HRESULT changed();

        HANDLE m_changed;
        std::atomic<ULONG> m_references { 1 };
    };

    explicit EndpointWatch(DeviceEventCallback on_event);
    void run(std::promise<std::expected<void, std::string>>& registered);

    DeviceEventCallback m_on_event;
    KernelHandle m_changed;
    KernelHandle m_quit;
    Notifications m_notifications;
    std::thread m_thread;
};

} // namespace mirvo
