/*
 * Turns captured blocks into mono samples at the output rate. Both feeds cut a block into pieces
 * that fit their member arrays, bring each to mono, push it through the rate converter and drain
 * that into the TrackOutput before the next piece. Blocks must come in order, since the converter
 * carries state from one to the next until complete() ends the stretch.
 */
#include "recording/track_feeds.hpp"

#include <algorithm>

#include "recording/sample_conversion.hpp"

namespace mirvo {

namespace {

// Everything the converter can give, in pieces of the room there is.
void drain(RateConverter& rate, std::span<float> room, TrackOutput& output)
{
    // The same room is refilled on each pass, so the output must use or copy the samples within
    // take().
    while (const auto made = rate.produce(room))
        output.take(room.first(made));
}

} // namespace

MicrophoneFeed::MicrophoneFeed(SampleFormat format, StreamConfig config)
    : m_format(format)
    , m_channels(config.channels)
    , m_sample_rate(config.sample_rate)
    , m_downmixer(config.channels)
    , m_rate(config.sample_rate)
{
}

double MicrophoneFeed::frames(std::span<const std::byte> block) const
{
    // 961 samples of two channels count as 480.5 frames; a channel count of 0 is taken as 1 to
    // avoid dividing by zero.
    return static_cast<double>(sample_count(m_format, block)) / std::max<std::uint16_t>(m_channels, 1);
}

void MicrophoneFeed::add(std::span<const std::byte> block, TrackOutput& output)
{
    const auto count = sample_count(m_format, block);
    for (std::size_t first = 0; first < count; first += m_converted.size()) {
        const auto piece = std::span(m_converted).first(std::min(m_converted.size(), count - first));
        convert_samples(m_format, block, first, piece);
        pass_on(std::span(m_mono).first(m_downmixer.add(piece, m_mono)), output);
    }
}

void MicrophoneFeed::complete(TrackOutput& output)
{
    // The downmixer's remainder has to enter the converter before the converter is told that its
    // input is over.
    pass_on(std::span(m_mono).first(m_downmixer.complete(m_mono)), output);
    m_rate.complete();
    drain(m_rate, m_resampled, output);
    m_rate.restart();
}

void MicrophoneFeed::pass_on(std::span<const float> mono, TrackOutput& output)
{
    m_rate.add(mono);
    drain(m_rate, m_resampled, output);
}

SystemSoundFeed::SystemSoundFeed(std::uint32_t sample_rate)
    : m_sample_rate(sample_rate)
    , m_rate(sample_rate)
{
}

double SystemSoundFeed::frames(std::span<const std::span<const float>> channels)
{
    return static_cast<double>(frame_count(channels));
}

void SystemSoundFeed::add(std::span<const std::span<const float>> channels, TrackOutput& output)
{
    const auto frames = frame_count(channels);
    for (std::size_t first = 0; first < frames; first += m_mono.size()) {
        const auto piece = std::span(m_mono).first(std::min(m_mono.size(), frames - first));
        average_channels(channels, first, piece);
        m_rate.add(piece);
        drain(m_rate, m_resampled, output);
    }
}

void SystemSoundFeed::complete(TrackOutput& output)
{
    m_rate.complete();
    drain(m_rate, m_resampled, output);
    m_rate.restart();
}

} // namespace mirvo
