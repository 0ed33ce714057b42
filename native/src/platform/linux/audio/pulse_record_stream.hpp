#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/linux/audio/pulse_connection.hpp"

namespace mirvo {

// A record stream on one source, on a connection of its own. Its handlers run on the
// connection's mainloop thread and must not throw.
class PulseRecordStream {
public:
    // Whole frames in the stream's sample spec.
    using DataHandler = std::function<void(std::span<const std::byte> frames)>;
    // The stream broke after it was set up (for example the server went away). May be empty.
    using FailureHandler = std::function<void(std::string_view description)>;

    // Connects a stream called `name` to `source` paused and waits until the server has set it up.
    // `channel_map` may be null for the server's default order.
    static std::expected<std::unique_ptr<PulseRecordStream>, std::string> open(
        std::unique_ptr<PulseConnection> connection, const std::string& name, const std::string& source,
        const pa_sample_spec& sample_spec, const pa_channel_map* channel_map, DataHandler on_data,
        FailureHandler on_failure);

    // Disconnects and stops the connection; no handler runs once it has returned.
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    enum class Flow { running, paused };
    std::expected<void, std::string> set_flow(Flow flow);

    // The spec the server actually delivers.
    pa_sample_spec sample_spec() const;

private:
    PulseRecordStream(std::unique_ptr<PulseConnection> connection, DataHandler on_data, FailureHandler on_failure);

    static void on_state(pa_stream* stream, void* self);
    static void on_readable(pa_stream* stream, std::size_t, void* self);

    std::unique_ptr<PulseConnection> m_connection;
    CHandle<pa_stream, pa_stream_unref> m_stream;
    DataHandler m_on_data;
    FailureHandler m_on_failure;
    bool m_was_ready = false; // under the mainloop lock
};

} // namespace mirvo
