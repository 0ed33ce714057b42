/*
 * Looks a microphone up by its friendly name, going through the active capture endpoints in the
 * order Windows lists them. The first exact match wins, so of two devices with the same name the
 * later one is not reached.
 */
#include "platform/windows/audio/endpoint_names.hpp"

// The property keys are defined here, where they are used: the import libraries lack them.
#include <initguid.h>

#include <functiondiscoverykeys_devpkey.h>

namespace mirvo {

namespace {

// A device whose name cannot be read counts as not matching, so the search goes on to the next
// one.
bool is_named(IMMDevice& device, std::wstring_view name)
{
    ComPtr<IPropertyStore> properties;
    if (FAILED(device.OpenPropertyStore(STGM_READ, properties.put())))
        return false;
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(properties->GetValue(PKEY_Device_FriendlyName, &value)))
        return false;
    // Compared before the clear, which frees the string.
    const bool named = value.vt == VT_LPWSTR && value.pwszVal && name == value.pwszVal;
    PropVariantClear(&value);
    return named;
}

} // namespace

ComPtr<IMMDevice> capture_endpoint_named(IMMDeviceEnumerator& devices, std::wstring_view name)
{
    ComPtr<IMMDeviceCollection> endpoints;
    UINT count = 0;
    // A failed listing gives the same empty pointer as a name that is not found.
    if (FAILED(devices.EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, endpoints.put()))
        || FAILED(endpoints->GetCount(&count)))
        return {};
    for (UINT index = 0; index < count; ++index) {
        ComPtr<IMMDevice> device;
        if (SUCCEEDED(endpoints->Item(index, device.put())) && is_named(*device, name))
            return device;
    }
    return {};
}

} // namespace mirvo
