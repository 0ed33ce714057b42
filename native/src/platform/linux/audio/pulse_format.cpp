/*
 * Maps sample formats in two steps, from a device's native format to one of the two the recording
 * accepts, and from that to the one to request from the server.
 */
#include "platform/linux/audio/pulse_format.hpp"

namespace mirvo {

std::optional<SampleFormat> accepted_format_for(pa_sample_format_t native)
{
    switch (native) {
    case PA_SAMPLE_U8:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
        return SampleFormat::i16;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
        return SampleFormat::f32;
    default:
        return std::nullopt;
    }
}

std::optional<pa_sample_format_t> pulse_format_for(SampleFormat format)
{
    switch (format) {
    case SampleFormat::i16:
        // NE means the machine's own byte order: on a little-endian machine an S16BE source maps
        // to i16 and is then requested as S16LE.
        return PA_SAMPLE_S16NE;
    case SampleFormat::f32:
        return PA_SAMPLE_FLOAT32NE;
    default:
        return std::nullopt;
    }
}

} // namespace mirvo
