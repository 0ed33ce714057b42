#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <mmdeviceapi.h>

#include "platform/windows/audio/com_ptr.hpp"
#include "platform/windows/audio/endpoint_format.hpp"

namespace mirvo {

// What a capture does with the endpoint's packets. Its calls come on the capture's thread.
class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // Once, before any packet, with the format the endpoint delivers: the sink makes its room
    // here. An error refuses the stream.
    virtual std::expected<void, std::string> prepare(const NativeFormat& format) = 0;
    // One packet of `frames` frames in that format; silence when `data` is null.
    virtual void deliver(const std::byte* data, std::size_t frames) noexcept = 0;
    // The stream broke; no packet follows.
    virtual void fail(std::string_view description) noexcept = 0;
};

// Whether an endpoint is recorded itself (a capture endpoint) or as the loopback of what it
// plays (a render endpoint).
enum class CaptureMode { own_sound, loopback };

struct Endpoint {
    ComPtr<IMMDevice> device;
    CaptureMode mode = CaptureMode::own_sound;
};

// Finds the endpoint to record, on the capture's own thread.
using EndpointFinder = std::function<std::expected<Endpoint, std::string>(IMMDeviceEnumerator& devices)>;

// A shared-mode capture of one endpoint on a thread of its own, which owns every COM object of
// the stream from its opening to its release and is woken by the endpoint's event for each
// packet. A failing call while it runs (AUDCLNT_E_DEVICE_INVALIDATED when the device goes away)
// is told to the sink once.
class EndpointCapture {
public:
    // Waits until the thread has opened the endpoint, paused, or found that it cannot.
    static std::expected<std::unique_ptr<EndpointCapture>, std::string> open(
        EndpointFinder find, std::unique_ptr<CaptureSink> sink);
    // Ends the thread; no call of the sink follows once it has returned.
    ~EndpointCapture();
    EndpointCapture(const EndpointCapture&) = delete;
    EndpointCapture& operator=(const EndpointCapture&) = delete;

    std::expected<void, std::string> start() { return request(Command::start); }
    std::expected<void, std::string> stop() { return request(Command::stop); }
    const NativeFormat& format() const { return m_format; }

private:
    enum class Command { none, start, stop, quit };

    EndpointCapture(EndpointFinder find, std::unique_ptr<CaptureSink> sink);
    void run(std::promise<std::expected<NativeFormat, std::string>>& opened);
    std::expected<void, std::string> request(Command command);

    EndpointFinder m_find;
    std::unique_ptr<CaptureSink> m_sink;
    NativeFormat m_format;
    KernelHandle m_wake; // a command waits
    KernelHandle m_packets; // the endpoint has a packet

    std::mutex m_requesting; // one command at a time
    std::mutex m_mutex; // held for a moment only: the command and its answer
    std::condition_variable m_answered;
    Command m_command = Command::none;
    std::optional<std::expected<void, std::string>> m_answer;

    std::thread m_thread;
};

} // namespace mirvo
