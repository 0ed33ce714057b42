#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_layer.hpp"
#include "support/manual_clock.hpp"

namespace mirvo::testing {

// An audio layer whose devices the test describes and whose callbacks the test drives. Streams
// keep its promise: once a stream is destroyed, none of its callbacks runs any more (delivery
// happens under the layer's lock, which the destructor takes too).
class FakeAudioLayer final : public AudioLayer {
public:
    struct OpenedInput {
        std::string device_id;
        StreamConfig config;
        SampleFormat format;
    };

    struct Setup {
        std::optional<InputDevice> device = InputDevice { "fake-mic" };
        std::expected<InputConfig, std::string> config = InputConfig { 2, 44100, SampleFormat::i16 };
        bool input_opens = true;
        bool input_starts = true;
        bool loopback_opens = true;
        bool loopback_starts = true;
        std::uint32_t loopback_rate = 44100;
        bool watch_opens = true; // false while the sound server is away
    };

    // The layer's clock stands still until the test moves it.
    const AudioClock& clock() const override { return m_clock; }
    ManualClock& manual_clock() { return m_clock; }

    // Describes the devices for what comes next.
    void configure(Setup setup)
    {
        std::lock_guard guard(m_lock);
        m_setup = std::move(setup);
    }

    // --- what the recording asks of the layer ---------------------------------------------

    std::optional<InputDevice> default_input_device() override
    {
        std::unique_lock guard(m_lock);
        ++m_device_queries;
        ++m_waiting_queries;
        m_changed.notify_all();
        m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return !m_queries_held; });
        --m_waiting_queries;
        return m_setup.device;
    }

    std::expected<InputConfig, std::string> default_input_config(const InputDevice&) override
    {
        std::lock_guard guard(m_lock);
        return m_setup.config;
    }

    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(const InputDevice& device,
        const StreamConfig& config, SampleFormat format, InputDataCallback on_data,
        StreamErrorCallback on_error) override
    {
        std::lock_guard guard(m_lock);
        m_opened_inputs.push_back({ device.id, config, format });
        m_changed.notify_all();
        if (!m_setup.input_opens)
            return std::unexpected("refused");
        return std::make_unique<Input>(*this, std::move(on_data), std::move(on_error));
    }

    std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback on_block, StreamErrorCallback on_error) override
    {
        std::lock_guard guard(m_lock);
        ++m_loopbacks_opened;
        m_changed.notify_all();
        if (!m_setup.loopback_opens)
            return std::unexpected("refused");
        return std::make_unique<Loopback>(*this, std::move(on_block), std::move(on_error));
    }

    std::expected<std::unique_ptr<DeviceWatch>, std::string> watch_devices(DeviceEventCallback on_event) override
    {
        std::lock_guard guard(m_lock);
        ++m_watches_opened;
        if (!m_setup.watch_opens)
            return std::unexpected("no sound server");
        return std::make_unique<Watch>(*this, std::move(on_event));
    }

    // --- what the test observes and drives -----------------------------------------------

    int device_queries() const
    {
        std::lock_guard guard(m_lock);
        return m_device_queries;
    }

    std::vector<OpenedInput> opened_inputs() const
    {
        std::lock_guard guard(m_lock);
        return m_opened_inputs;
    }

    int loopbacks_opened() const
    {
        std::lock_guard guard(m_lock);
        return m_loopbacks_opened;
    }

    int watches_opened() const
    {
        std::lock_guard guard(m_lock);
        return m_watches_opened;
    }

    // Tells every live watch, as the layer's thread would.
    void report_device_event(DeviceEvent event)
    {
        std::lock_guard guard(m_lock);
        for (auto* watch : m_watches)
            watch->on_event(event);
    }

    // True once `count` watches are live (false after 5 s).
    bool wait_for_watches(std::size_t count)
    {
        return wait_for([this, count] { return m_watches.size() == count; });
    }

    // True once `condition` holds for what was opened (false after 5 s): a test waits for the
    // capture threads to try again.
    bool wait_for_opened(int inputs, int loopbacks)
    {
        return wait_for([this, inputs, loopbacks] {
            return static_cast<int>(m_opened_inputs.size()) >= inputs && m_loopbacks_opened >= loopbacks;
        });
    }

    // Device queries wait from hold_device_queries until release_device_queries, as on a sound
    // server that does not answer (10 s at most, so that a failing test does not hang).
    void hold_device_queries()
    {
        std::lock_guard guard(m_lock);
        m_queries_held = true;
    }
    void release_device_queries()
    {
        std::lock_guard guard(m_lock);
        m_queries_held = false;
        m_changed.notify_all();
    }
    // True once a device query waits (false after 5 s).
    bool wait_for_waiting_query()
    {
        return wait_for([this] { return m_waiting_queries > 0; });
    }

    // True once the microphone stream has started (false after 5 s).
    bool wait_for_input_running()
    {
        return wait_for([this] { return m_running_input != nullptr; });
    }
    bool wait_for_loopback_running()
    {
        return wait_for([this] { return m_running_loopback != nullptr; });
    }
    // True once every stream and capture has been released (false after 5 s).
    bool wait_for_all_released()
    {
        return wait_for([this] { return m_live == 0; });
    }

    int live_streams() const
    {
        std::lock_guard guard(m_lock);
        return m_live;
    }

    // Calls the running microphone stream's callbacks, as the layer's thread would. False when
    // no microphone stream is running.
    bool deliver_input(std::span<const std::byte> block)
    {
        std::lock_guard guard(m_lock);
        if (!m_running_input)
            return false;
        m_running_input->on_data(block);
        return true;
    }

    bool report_input_error(std::string_view description)
    {
        std::lock_guard guard(m_lock);
        if (!m_running_input)
            return false;
        m_running_input->on_error(description);
        return true;
    }

    bool deliver_loopback(std::span<const std::span<const float>> channels)
    {
        std::lock_guard guard(m_lock);
        if (!m_running_loopback)
            return false;
        m_running_loopback->on_block(channels);
        return true;
    }

    bool report_loopback_error(std::string_view description)
    {
        std::lock_guard guard(m_lock);
        if (!m_running_loopback)
            return false;
        m_running_loopback->on_error(description);
        return true;
    }

private:
    struct Input final : InputStream {
        Input(FakeAudioLayer& layer, InputDataCallback data, StreamErrorCallback error)
            : layer(layer)
            , on_data(std::move(data))
            , on_error(std::move(error))
        {
            ++layer.m_live; // constructed under the layer's lock
        }
        ~Input() override
        {
            std::lock_guard guard(layer.m_lock);
            --layer.m_live;
            if (layer.m_running_input == this)
                layer.m_running_input = nullptr;
            layer.m_changed.notify_all();
        }
        std::expected<void, std::string> start() override
        {
            std::lock_guard guard(layer.m_lock);
            if (!layer.m_setup.input_starts)
                return std::unexpected("cannot start");
            layer.m_running_input = this;
            layer.m_changed.notify_all();
            return {};
        }
        FakeAudioLayer& layer;
        InputDataCallback on_data;
        StreamErrorCallback on_error;
    };

    struct Loopback final : LoopbackCapture {
        Loopback(FakeAudioLayer& layer, LoopbackBlockCallback block, StreamErrorCallback error)
            : layer(layer)
            , on_block(std::move(block))
            , on_error(std::move(error))
        {
            ++layer.m_live; // constructed under the layer's lock
        }
        ~Loopback() override
        {
            std::lock_guard guard(layer.m_lock);
            --layer.m_live;
            if (layer.m_running_loopback == this)
                layer.m_running_loopback = nullptr;
            layer.m_changed.notify_all();
        }
        std::expected<void, std::string> start() override
        {
            std::lock_guard guard(layer.m_lock);
            if (!layer.m_setup.loopback_starts)
                return std::unexpected("cannot start");
            layer.m_running_loopback = this;
            layer.m_changed.notify_all();
            return {};
        }
        std::expected<void, std::string> stop() override
        {
            std::lock_guard guard(layer.m_lock);
            if (layer.m_running_loopback == this)
                layer.m_running_loopback = nullptr;
            return {};
        }
        std::uint32_t sample_rate() const override
        {
            std::lock_guard guard(layer.m_lock);
            return layer.m_setup.loopback_rate;
        }
        FakeAudioLayer& layer;
        LoopbackBlockCallback on_block;
        StreamErrorCallback on_error;
    };

    struct Watch final : DeviceWatch {
        Watch(FakeAudioLayer& layer, DeviceEventCallback event)
            : layer(layer)
            , on_event(std::move(event))
        {
            layer.m_watches.push_back(this); // constructed under the layer's lock
            layer.m_changed.notify_all();
        }
        ~Watch() override
        {
            std::lock_guard guard(layer.m_lock);
            std::erase(layer.m_watches, this);
            layer.m_changed.notify_all();
        }
        FakeAudioLayer& layer;
        DeviceEventCallback on_event;
    };

    template<typename Condition> bool wait_for(Condition condition)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(5), condition);
    }

    ManualClock m_clock;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    Setup m_setup;
    int m_device_queries = 0;
    bool m_queries_held = false;
    int m_waiting_queries = 0;
    int m_loopbacks_opened = 0;
    int m_watches_opened = 0;
    std::vector<Watch*> m_watches;
    std::vector<OpenedInput> m_opened_inputs;
    int m_live = 0;
    Input* m_running_input = nullptr;
    Loopback* m_running_loopback = nullptr;
};

// The bytes of samples as a device in that format would deliver them.
template<typename Sample> std::vector<std::byte> bytes_of(std::span<const Sample> samples)
{
    std::vector<std::byte> bytes(samples.size() * sizeof(Sample));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

template<typename Sample> std::vector<std::byte> bytes_of(std::initializer_list<Sample> samples)
{
    return bytes_of(std::span<const Sample>(samples.begin(), samples.size()));
}

} // namespace mirvo::testing
