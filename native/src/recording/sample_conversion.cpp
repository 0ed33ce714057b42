#include "recording/sample_conversion.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

} // namespace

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
