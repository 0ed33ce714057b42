/*
 * Turns the HRESULT of a failed Windows audio call into text a person can read. Codes listed here
 * get a fixed sentence with their symbol, and the rest show their number.
 */
#include "platform/windows/audio/audio_error_text.hpp"

#include <cstdio>

#include <audioclient.h>
#include <mmdeviceapi.h>

namespace mirvo {

namespace {

// Null means the code has no sentence here, which sends the constructor to the numeric form.
const char* name_of(HRESULT result)
{
    switch (result) {
    case AUDCLNT_E_DEVICE_INVALIDATED:
        return "the audio device went away (AUDCLNT_E_DEVICE_INVALIDATED)";
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
        return "the Windows audio service is not running (AUDCLNT_E_SERVICE_NOT_RUNNING)";
    case AUDCLNT_E_DEVICE_IN_USE:
        return "the audio device is in exclusive use (AUDCLNT_E_DEVICE_IN_USE)";
    case AUDCLNT_E_UNSUPPORTED_FORMAT:
        return "the audio device refuses the format (AUDCLNT_E_UNSUPPORTED_FORMAT)";
    case AUDCLNT_E_WRONG_ENDPOINT_TYPE:
        return "the audio device cannot do this (AUDCLNT_E_WRONG_ENDPOINT_TYPE)";
    case AUDCLNT_E_ENDPOINT_CREATE_FAILED:
        return "the audio endpoint could not be created (AUDCLNT_E_ENDPOINT_CREATE_FAILED)";
    case E_NOTFOUND:
        return "no such audio device (E_NOTFOUND)";
    case E_OUTOFMEMORY:
        return "out of memory (E_OUTOFMEMORY)";
    default:
        return nullptr;
    }
}

} // namespace

AudioErrorText::AudioErrorText(HRESULT result)
{
    // snprintf cuts a text that is too long for the buffer and still ends it with a zero. An
    // unlisted 0x80004005 reads "audio call failed (HRESULT 0x80004005)".
    if (const char* name = name_of(result))
        std::snprintf(m_text.data(), m_text.size(), "%s", name);
    else
        std::snprintf(
            m_text.data(), m_text.size(), "audio call failed (HRESULT 0x%08lX)", static_cast<unsigned long>(result));
}

std::string failed(std::string_view what, HRESULT result)
{
    // The temporary lives until this statement ends, so its view is copied in time.
    return std::string(what) + ": " + std::string(AudioErrorText(result).view());
}

} // namespace mirvo
