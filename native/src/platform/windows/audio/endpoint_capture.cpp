/*
 * Runs one shared-mode capture on a thread of its own and lets other threads steer it. open starts
 * the thread and waits on a promise for the format or the reason of a failure; after that, start
 * and stop pass through a single command slot, an event that wakes the thread, and an answer slot
 * guarded by m_mutex. Between commands the thread drains packets into the sink. After a failure it
 * reads no more, and it ends when the destructor sends quit.
 */
#include "platform/windows/audio/endpoint_capture.hpp"

#include <system_error>

#include <audioclient.h>

#include "platform/windows/audio/audio_error_text.hpp"
#include "platform/windows/audio/com_apartment.hpp"

namespace mirvo {

namespace {

// The endpoint's buffer, in 100 ns units: room for 200 ms, so that a capture thread held up on a
// busy machine loses nothing. Packets still come once per device period (about 10 ms).
constexpr REFERENCE_TIME BUFFER_DURATION = 2'000'000;
// The wait also ends this often and takes whatever is there: Windows before 10 does not signal a
// loopback's event, and a stream whose device has gone signals nothing at all.
constexpr DWORD LOOK_INTERVAL_MS = 100;

} // namespace

EndpointCapture::EndpointCapture(EndpointFinder find, std::unique_ptr<CaptureSink> sink)
    : m_find(std::move(find))
    , m_sink(std::move(sink))
    , m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    , m_packets(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

std::expected<std::unique_ptr<EndpointCapture>, std::string> EndpointCapture::open(
    EndpointFinder find, std::unique_ptr<CaptureSink> sink)
{
    // The thread keeps a reference to this heap object; returning the unique_ptr leaves the object
    // where it is.
    std::unique_ptr<EndpointCapture> capture(new EndpointCapture(std::move(find), std::move(sink)));
    if (!capture->m_wake || !capture->m_packets)
        return std::unexpected(failed("cannot create the capture's events", HRESULT_FROM_WIN32(GetLastError())));
    std::promise<std::expected<NativeFormat, std::string>> opened;
    auto answer = opened.get_future();
    // The promise goes with the thread: it is still answering when the answer is read here.
    try {
        capture->m_thread
            = std::thread([&capture = *capture, opened = std::move(opened)]() mutable { capture.run(opened); });
    } catch (const std::system_error&) {
        return std::unexpected("cannot start the capture thread");
    }
    auto format = answer.get();
    if (!format)
        return std::unexpected(format.error()); // the thread has ended; the destructor joins it
    // run does not touch m_format, so it can be written here without a lock while the thread runs.
    capture->m_format = *format;
    return capture;
}

EndpointCapture::~EndpointCapture()
{
    // There is no thread to end if an event or the thread itself could not be created.
    if (!m_thread.joinable())
        return;
    {
        // quit gets no answer through m_answer; the join below takes its place.
        std::lock_guard lock(m_mutex);
        m_command = Command::quit;
    }
    SetEvent(m_wake.get());
    m_thread.join();
}

// Hands one command to the capture thread and blocks until it has been carried out. A sink must
// not call it from its own callbacks: they run on the thread that would have to answer.
std::expected<void, std::string> EndpointCapture::request(Command command)
{
    // The wait below lets go of m_mutex; without this outer lock a second caller could replace the
    // command or clear the first caller's answer in the meantime.
    std::lock_guard one_at_a_time(m_requesting);
    std::unique_lock lock(m_mutex);
    m_command = command;
    // An answer left from the previous request would end the wait at once.
    m_answer.reset();
    SetEvent(m_wake.get());
    m_answered.wait(lock, [this] { return m_answer.has_value(); });
    return std::move(*m_answer);
}

void EndpointCapture::run(std::promise<std::expected<NativeFormat, std::string>>& opened)
{
    // Declared first so that it is destroyed last, after the COM pointers below have released
    // their objects.
    const ComApartment com;
    if (!com.usable()) {
        opened.set_value(std::unexpected("cannot use COM on the capture thread"));
        return;
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);

    ComPtr<IMMDeviceEnumerator> devices;
    HRESULT result = CoCreateInstance(
        __uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator), devices.put_void());
    if (FAILED(result)) {
        opened.set_value(std::unexpected(failed("cannot list the audio devices", result)));
        return;
    }
    auto endpoint = m_find(*devices);
    if (!endpoint) {
        opened.set_value(std::unexpected(endpoint.error()));
        return;
    }

    ComPtr<IAudioClient> client;
    result = endpoint->device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
    if (FAILED(result)) {
        opened.set_value(std::unexpected(failed("cannot open the audio device", result)));
        return;
    }
    WAVEFORMATEX* mix_format = nullptr;
    result = client->GetMixFormat(&mix_format);
    // Takes ownership before the result is checked, so that each return below frees the format;
    // Initialize still reads it further down.
    const CoTaskMemPtr<WAVEFORMATEX> mix(mix_format);
    if (FAILED(result)) {
        opened.set_value(std::unexpected(failed("cannot read the device's format", result)));
        return;
    }
    const auto format = native_format_of(*mix);
    if (!format) {
        opened.set_value(std::unexpected("the device's format cannot be read"));
        return;
    }
    if (auto prepared = m_sink->prepare(*format); !prepared) {
        opened.set_value(std::unexpected(prepared.error()));
        return;
    }

    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (endpoint->mode == CaptureMode::loopback)
        flags |= AUDCLNT_STREAMFLAGS_LOOPBACK;
    result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, BUFFER_DURATION, 0, mix.get(), nullptr);
    if (SUCCEEDED(result))
        result = client->SetEventHandle(m_packets.get());
    ComPtr<IAudioCaptureClient> packets;
    if (SUCCEEDED(result))
        result = client->GetService(__uuidof(IAudioCaptureClient), packets.put_void());
    if (FAILED(result)) {
        opened.set_value(std::unexpected(failed("cannot set up the capture", result)));
        return;
    }
    // open can return from here on, with the stream not yet started. The promise can be set just
    // once, so later failures go to the sink or into a command's answer.
    opened.set_value(*format);

    bool broken = false;
    // Setting broken ends the reading and keeps the sink from being told twice; the loop itself
    // goes on, so that commands still find someone to answer them.
    const auto break_with = [&](HRESULT failure) {
        broken = true;
        m_sink->fail(AudioErrorText(failure).view());
    };
    // GetBuffer itself says when nothing is left: Wine 8's GetNextPacketSize answers "none" for a
    // stream whose device has gone, where GetBuffer answers AUDCLNT_E_DEVICE_INVALIDATED.
    const auto take_packets = [&] {
        // One wake may stand for several packets, so this reads on until the buffer is empty.
        while (!broken) {
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD packet_flags = 0;
            const HRESULT got = packets->GetBuffer(&data, &frames, &packet_flags, nullptr, nullptr);
            if (got == AUDCLNT_S_BUFFER_EMPTY)
                return;
            if (FAILED(got))
                return break_with(got);
            const bool silent = (packet_flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
            // The data is the endpoint's until ReleaseBuffer, so the sink must be done with it
            // when deliver returns. A silent packet still passes on its frame count, so its length
            // is not lost.
            m_sink->deliver(silent ? nullptr : reinterpret_cast<const std::byte*>(data), frames);
            if (const HRESULT released = packets->ReleaseBuffer(frames); FAILED(released))
                return break_with(released);
        }
    };

    // When both events are set the wait reports the lower index, so a command goes ahead of
    // packets.
    const HANDLE waits[] = { m_wake.get(), m_packets.get() };
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, LOOK_INTERVAL_MS);
        if (woken == WAIT_OBJECT_0) {
            Command command;
            {
                std::lock_guard lock(m_mutex);
                command = std::exchange(m_command, Command::none);
            }
            if (command == Command::quit)
                break;
            if (command == Command::none)
                continue;
            const HRESULT done = command == Command::start ? client->Start() : client->Stop();
            std::expected<void, std::string> answer;
            if (FAILED(done))
                answer = std::unexpected(
                    failed(command == Command::start ? "cannot start the capture" : "cannot stop the capture", done));
            {
                std::lock_guard lock(m_mutex);
                m_answer = std::move(answer);
            }
            m_answered.notify_all();
        } else if (woken == WAIT_FAILED) {
            if (!broken)
                break_with(HRESULT_FROM_WIN32(GetLastError()));
            // A failing wait returns at once; the pause keeps the loop from spinning.
            Sleep(LOOK_INTERVAL_MS);
        } else {
            // Reached on the packet event and on the timeout alike.
            take_packets();
        }
    }
    client->Stop();
}

} // namespace mirvo
