#include "recording/digital_silence.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "recording/sample_conversion.hpp"

namespace mirvo {

namespace {

constexpr float ONE_STEP = 1.0f / 32768.0f;

// Samples are looked at in pieces of a fixed length without a branch inside, a loop the compiler
// vectorises (at -O2 too); a block with sound ends at its first loud piece.
constexpr std::size_t PIECE = 64;

constexpr auto quiet_signed16 = [](std::int16_t value) { return value >= -1 && value <= 1; };
constexpr auto quiet_unsigned16 = [](std::uint16_t value) { return value >= 32767 && value <= 32769; };
// A NaN is not quiet.
constexpr auto quiet_float = [](float value) { return std::fabs(value) <= ONE_STEP; };

// The layer's bytes carry no alignment promise; memcpy reads them safely as a plain load.
template<typename Sample> Sample sample_at(const std::byte* bytes, std::size_t index)
{
    Sample value;
    std::memcpy(&value, bytes + index * sizeof(Sample), sizeof(Sample));
    return value;
}

template<typename Sample, typename Quiet> bool all_quiet(std::span<const std::byte> block, Quiet quiet)
{
    const std::size_t count = block.size() / sizeof(Sample);
    std::size_t i = 0;
    for (; i + PIECE <= count; i += PIECE) {
        unsigned loud = 0;
        for (std::size_t j = 0; j < PIECE; ++j)
            loud |= quiet(sample_at<Sample>(block.data(), i + j)) ? 0U : 1U;
        if (loud != 0)
            return false;
    }
    for (; i < count; ++i) {
        if (!quiet(sample_at<Sample>(block.data(), i)))
            return false;
    }
    return true;
}

} // namespace

bool is_digital_silence(SampleFormat format, std::span<const std::byte> block) noexcept
{
    switch (format) {
    case SampleFormat::i16:
        return all_quiet<std::int16_t>(block, quiet_signed16);
    case SampleFormat::u16:
        return all_quiet<std::uint16_t>(block, quiet_unsigned16);
    default:
        return all_quiet<float>(block, quiet_float);
    }
}

bool is_digital_silence(std::span<const std::span<const float>> channels) noexcept
{
    const std::size_t frames = frame_count(channels);
    for (const auto channel : channels) {
        if (!all_quiet<float>(std::as_bytes(channel.first(frames)), quiet_float))
            return false;
    }
    return true;
}

} // namespace mirvo
