#include "recording/sample_conversion.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace mirvo {

namespace {

constexpr float SIXTEEN_BIT_SCALE = 1.0f / 32768.0f;

// Lambdas rather than functions, so that every loop that converts has its formula inlined.
constexpr auto from_signed16 = [](std::int16_t value) { return static_cast<float>(value) * SIXTEEN_BIT_SCALE; };
constexpr auto from_unsigned16
    = [](std::uint16_t value) { return (static_cast<float>(value) - 32768.0f) * SIXTEEN_BIT_SCALE; };
constexpr auto from_float32 = [](float value) { return value; };

// The layer's bytes carry no alignment promise; memcpy reads them safely and compiles to a
// plain load.
template<typename Sample, typename Convert>
void convert_into(const std::byte* source, std::span<float> target, Convert convert)
{
    for (std::size_t i = 0; i < target.size(); ++i) {
        Sample value;
        std::memcpy(&value, source + i * sizeof(Sample), sizeof(Sample));
        target[i] = convert(value);
    }
}

// Makes room for `count` more samples, zeroed, at the end and returns where they go, or
// nullptr when there is no memory left. Growth is geometric so that appending stays amortised constant.
float* extend(std::vector<float>& samples, std::size_t count)
{
    const std::size_t old_size = samples.size();
    try {
        if (samples.capacity() - old_size < count)
            samples.reserve(std::max(old_size + count, samples.capacity() * 2));
        samples.resize(old_size + count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
    return samples.data() + old_size;
}

template<typename Sample, typename Convert>
void append_converted(SampleBuffer& buffer, std::span<const std::byte> block, Convert convert)
{
    const std::size_t count = block.size() / sizeof(Sample);
    if (count == 0)
        return;
    std::lock_guard guard(buffer.lock);
    float* target = extend(buffer.samples, count);
    if (!target)
        return;
    convert_into<Sample>(block.data(), std::span(target, count), convert);
}

} // namespace

void append_signed16(SampleBuffer& buffer, std::span<const std::byte> block)
{
    append_converted<std::int16_t>(buffer, block, from_signed16);
}

void append_unsigned16(SampleBuffer& buffer, std::span<const std::byte> block)
{
    append_converted<std::uint16_t>(buffer, block, from_unsigned16);
}

void append_float32(SampleBuffer& buffer, std::span<const std::byte> block)
{
    append_converted<float>(buffer, block, from_float32);
}

std::optional<InputDataCallback> microphone_callback_for(SampleFormat format, SharedSampleBuffer buffer)
{
    switch (format) {
    case SampleFormat::i16:
        return [buffer = std::move(buffer)](std::span<const std::byte> block) { append_signed16(*buffer, block); };
    case SampleFormat::u16:
        return [buffer = std::move(buffer)](std::span<const std::byte> block) { append_unsigned16(*buffer, block); };
    case SampleFormat::f32:
        return [buffer = std::move(buffer)](std::span<const std::byte> block) { append_float32(*buffer, block); };
    default:
        return std::nullopt;
    }
}

void append_channel_average(SampleBuffer& buffer, std::span<const std::span<const float>> channels)
{
    if (channels.empty())
        return;
    std::size_t frames = channels.front().size();
    for (const auto& channel : channels)
        frames = std::min(frames, channel.size());
    const float channel_count = static_cast<float>(channels.size());

    std::lock_guard guard(buffer.lock);
    float* target = extend(buffer.samples, frames);
    if (!target)
        return;
    // Channel by channel over the zeroed new room: per frame the same additions in the same
    // order as a sum started at 0.0, but in straight loops the compiler vectorises.
    for (const auto& channel : channels) {
        for (std::size_t i = 0; i < frames; ++i)
            target[i] += channel[i];
    }
    for (std::size_t i = 0; i < frames; ++i)
        target[i] /= channel_count;
}

bool is_accepted_format(SampleFormat format)
{
    return format == SampleFormat::i16 || format == SampleFormat::u16 || format == SampleFormat::f32;
}

std::size_t sample_count(SampleFormat format, std::span<const std::byte> block)
{
    return block.size() / (format == SampleFormat::f32 ? sizeof(float) : sizeof(std::int16_t));
}

void convert_samples(SampleFormat format, std::span<const std::byte> block, std::size_t first, std::span<float> into)
{
    switch (format) {
    case SampleFormat::i16:
        convert_into<std::int16_t>(block.data() + first * sizeof(std::int16_t), into, from_signed16);
        break;
    case SampleFormat::u16:
        convert_into<std::uint16_t>(block.data() + first * sizeof(std::uint16_t), into, from_unsigned16);
        break;
    case SampleFormat::f32:
        convert_into<float>(block.data() + first * sizeof(float), into, from_float32);
        break;
    default:
        break;
    }
}

std::size_t frame_count(std::span<const std::span<const float>> channels)
{
    if (channels.empty())
        return 0;
    std::size_t frames = channels.front().size();
    for (const auto& channel : channels)
        frames = std::min(frames, channel.size());
    return frames;
}

void average_channels(std::span<const std::span<const float>> channels, std::size_t first, std::span<float> into)
{
    // Channel by channel over zeroed room: per frame the same additions in the same order as a
    // sum started at 0.0, but in straight loops the compiler vectorises.
    std::fill(into.begin(), into.end(), 0.0f);
    for (const auto& channel : channels) {
        const float* source = channel.data() + first;
        for (std::size_t i = 0; i < into.size(); ++i)
            into[i] += source[i];
    }
    const float channel_count = static_cast<float>(channels.size());
    for (auto& sample : into)
        sample /= channel_count;
}

} // namespace mirvo
