/*
 * Records from one source and passes the raw frames to a handler. The stream is opened corked, so
 * no data flows until set_flow uncorks it; then on_readable empties the stream's queue on the
 * mainloop thread. State changes go through on_state, which wakes the thread waiting in open and,
 * once the stream has been ready, reports a failure to the owner. Calls from other threads take
 * the mainloop lock first.
 */
#include "platform/linux/audio/pulse_record_stream.hpp"

namespace mirvo {

namespace {

// Blocks of about 20 ms: a stop loses at most that much, and the callbacks stay small. The
// server's own default for record streams is two seconds per block.
constexpr pa_usec_t FRAGMENT_DURATION = 20 * PA_USEC_PER_MSEC;

} // namespace

PulseRecordStream::PulseRecordStream(
    std::unique_ptr<PulseConnection> connection, DataHandler on_data, FailureHandler on_failure)
    : m_connection(std::move(connection))
    , m_on_data(std::move(on_data))
    , m_on_failure(std::move(on_failure))
{
}

std::expected<std::unique_ptr<PulseRecordStream>, std::string> PulseRecordStream::open(
    std::unique_ptr<PulseConnection> connection, const std::string& name, const std::string& source,
    const pa_sample_spec& sample_spec, const pa_channel_map* channel_map, DataHandler on_data,
    FailureHandler on_failure)
{
    if (!pa_sample_spec_valid(&sample_spec))
        return std::unexpected("the sound server cannot deliver this stream format");
    // Declared before the lock, so an early return releases the lock before this object's
    // destructor runs, takes it again and lets the connection stop its thread.
    std::unique_ptr<PulseRecordStream> stream(
        new PulseRecordStream(std::move(connection), std::move(on_data), std::move(on_failure)));
    PulseConnection& link = *stream->m_connection;

    PulseLock lock(link.mainloop());
    stream->m_stream.reset(pa_stream_new(link.context(), name.c_str(), &sample_spec, channel_map));
    if (!stream->m_stream)
        return std::unexpected(link.last_error());
    pa_stream* handle = stream->m_stream.get();
    pa_stream_set_state_callback(handle, on_state, stream.get());
    pa_stream_set_read_callback(handle, on_readable, stream.get());

    pa_buffer_attr buffer {};
    // The value -1 leaves a field to the server. Of these fields, tlength, prebuf and minreq
    // matter for playback only; a record stream is shaped by fragsize.
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = static_cast<std::uint32_t>(-1);
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    // For 48000 Hz stereo float, 20 ms is 960 frames of 8 bytes, so 7680 bytes. The size depends
    // on the sample spec, which is why the spec is validated first.
    buffer.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(FRAGMENT_DURATION, &sample_spec));
    // Kept on its device: the recording itself moves to the new default, at that device's
    // rate and channels, and never lets the server put the microphone on a monitor.
    const auto flags
        = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(handle, source.c_str(), &buffer, flags) < 0)
        return std::unexpected(link.last_error());
    // The wait gives up the lock so that on_state can run and signal. It can end in failure as
    // well as readiness, hence the second look at the state.
    link.wait_until([handle] { return pa_stream_get_state(handle) != PA_STREAM_CREATING; });
    if (pa_stream_get_state(handle) != PA_STREAM_READY)
        return std::unexpected("cannot open the stream: " + link.last_error());
    return stream;
}

PulseRecordStream::~PulseRecordStream()
{
    // The stream is null when open failed to create it; then only the connection is left to end.
    if (m_stream) {
        PulseLock lock(m_connection->mainloop());
        // The callbacks go first because disconnecting changes the state, which would call
        // on_state on an object that is being destroyed.
        pa_stream_set_read_callback(m_stream.get(), nullptr, nullptr);
        pa_stream_set_state_callback(m_stream.get(), nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream.get())))
            pa_stream_disconnect(m_stream.get());
        // The last reference is dropped while the lock is still held, not later with the other
        // members.
        m_stream.reset();
    }
    // m_connection goes next and stops the mainloop thread.
}

std::expected<void, std::string> PulseRecordStream::set_flow(Flow flow)
{
    PulseLock lock(m_connection->mainloop());
    int succeeded = 0;
    PulseOperationPtr operation(pa_stream_cork(
        m_stream.get(), flow == Flow::paused ? 1 : 0,
        [](pa_stream*, int success, void* result) { *static_cast<int*>(result) = success; }, &succeeded));
    // A finished operation only means that the server answered; the success flag says whether it
    // did what was asked.
    if (!m_connection->finish(std::move(operation)) || !succeeded)
        return std::unexpected(m_connection->last_error());
    return {};
}

pa_sample_spec PulseRecordStream::sample_spec() const
{
    PulseLock lock(m_connection->mainloop());
    // libpulse returns a pointer into the stream, so the spec is copied while the lock is held.
    return *pa_stream_get_sample_spec(m_stream.get());
}

void PulseRecordStream::on_state(pa_stream* stream, void* self)
{
    auto& record = *static_cast<PulseRecordStream*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        record.m_was_ready = true;
        break;
    case PA_STREAM_FAILED:
        // A failure before the stream was ready is left to open, which returns it as its error;
        // the handler hears only of later ones.
        if (record.m_was_ready && record.m_on_failure)
            record.m_on_failure(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        break;
    default:
        break;
    }
    // Signalled on each state change, whatever the state, since open waits for the stream to leave
    // PA_STREAM_CREATING.
    pa_threaded_mainloop_signal(record.m_connection->mainloop(), 0);
}

void PulseRecordStream::on_readable(pa_stream* stream, std::size_t, void* self)
{
    auto& record = *static_cast<PulseRecordStream*>(self);
    // One callback may find several fragments queued. Peek shows the first without removing it,
    // and drop moves on to the next.
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means that the queue is empty, and libpulse does not allow a drop then.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // No data with a length is a hole the server left: nothing to hand on.
        if (data)
            record.m_on_data(std::span(static_cast<const std::byte*>(data), bytes));
        // Holes are dropped too; otherwise the next peek would give the same hole again and the
        // loop would not end.
        pa_stream_drop(stream);
    }
}

} // namespace mirvo
