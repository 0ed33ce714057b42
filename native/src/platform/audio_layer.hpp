#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirvo {

// Sample formats a device may report. The recording accepts only i16, u16 and f32; the others
// exist so that a device offering them is recognised and refused.
enum class SampleFormat { i8, i16, i24, i32, i64, u8, u16, u32, f32, f64 };

// An input device as the layer names it; the core only passes it back.
struct InputDevice {
    std::string id;
};

// What a device offers when nobody asks for anything in particular.
struct InputConfig {
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 48000;
    SampleFormat format = SampleFormat::f32;
};

// What an input stream is opened with. The buffer size is always the layer's default.
struct StreamConfig {
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 48000;
};

// Callbacks run on the layer's own thread and must not throw.
// One block of whole interleaved frames in the stream's sample format, native byte order.
using InputDataCallback = std::function<void(std::span<const std::byte> block)>;
// The stream broke (its device went away, or the sound server did), described in one line; no
// block follows it.
using StreamErrorCallback = std::function<void(std::string_view description)>;
// One block of the output's sound: one sequence of float samples per channel.
using LoopbackBlockCallback = std::function<void(std::span<const std::span<const float>> channels)>;

// An open input stream. Destroying it releases it: capture stops, and once the destructor has
// returned no callback runs any more.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual std::expected<void, std::string> start() = 0;
};

// Loopback capture of the default output device. Destroying it releases it, with the same
// promise as InputStream.
class LoopbackCapture {
public:
    virtual ~LoopbackCapture() = default;
    virtual std::expected<void, std::string> start() = 0;
    virtual std::expected<void, std::string> stop() = 0;
    // Samples per second of the blocks, as the output device really runs.
    virtual std::uint32_t sample_rate() const = 0;
};

// How the sound server lists the program: its connection's application name and the name of
// the streams it records. The program gives them; the layer has no name of its own.
struct SoundServerNames {
    std::string client;
    std::string recording_stream;
};

// A change of the sound system that a recording follows. Which device is the default is the
// layer's to know; a stream whose device goes away reports it through its own error callback.
enum class DeviceEvent {
    default_input_changed, // another input device is now the default (or there is one again)
    default_output_changed, // another output device is now the default
    server_lost, // the connection to the sound system broke: the watch reports nothing more
};
// Runs on the layer's own thread and must not throw, block or allocate.
using DeviceEventCallback = std::function<void(DeviceEvent event)>;

// Watches the sound system's devices. Destroying it ends the watch: once the destructor has
// returned, its callback runs no more.
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
};

// The monotonic clock on which a layer's blocks arrive: the recording reads it where each block
// comes in, so that every track keeps its place in time. Safe to read from any thread, cheap,
// never blocks.
class AudioClock {
public:
    virtual std::chrono::nanoseconds now() const noexcept = 0;

protected:
    ~AudioClock() = default;
};

// The system's monotonic clock.
class SteadyAudioClock final : public AudioClock {
public:
    std::chrono::nanoseconds now() const noexcept override
    {
        return std::chrono::steady_clock::now().time_since_epoch();
    }
};

// The sound system of the computer. Safe to use from several threads at once; it outlives
// every stream it opens.
class AudioLayer {
public:
    virtual ~AudioLayer() = default;

    // The clock the layer's blocks arrive by; the system's monotonic clock unless a layer has a
    // better one. It outlives every recording that reads it.
    virtual const AudioClock& clock() const
    {
        static const SteadyAudioClock steady;
        return steady;
    }

    // The microphone: the default input device, or none when there is none or when the default
    // input only echoes an output (which would record the system sound twice).
    virtual std::optional<InputDevice> default_input_device() = 0;
    virtual std::expected<InputConfig, std::string> default_input_config(const InputDevice& device) = 0;
    virtual std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(const InputDevice& device,
        const StreamConfig& config, SampleFormat format, InputDataCallback on_data, StreamErrorCallback on_error)
        = 0;

    // Captures what the default output device plays, at that device's own rate and channels,
    // converted to float. Fails when there is no output device.
    virtual std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback on_block, StreamErrorCallback on_error)
        = 0;

    // Reports every change of the default input or output device, each once, and the loss of
    // the sound system, from now until the watch is destroyed. Fails when the sound system
    // cannot be reached. A layer without such news keeps its streams on the devices they opened.
    virtual std::expected<std::unique_ptr<DeviceWatch>, std::string> watch_devices(DeviceEventCallback on_event)
    {
        static_cast<void>(on_event);
        return std::unexpected("this sound system reports no device changes");
    }
};

} // namespace mirvo
