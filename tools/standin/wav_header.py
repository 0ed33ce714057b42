"""The fields of a canonical 44-byte RIFF WAVE header, as the service would check them."""
import struct


class WavError(ValueError):
    pass


def read_wav_header(data):
    """A dict of the header's fields plus the length in samples and seconds."""
    if len(data) < 44:
        raise WavError("shorter than a 44-byte header")
    (riff, riff_size, wave, fmt, fmt_size, audio_format, channels, sample_rate, byte_rate, block_align,
     bits_per_sample, data_id, data_size) = struct.unpack("<4sI4s4sIHHIIHH4sI", data[:44])
    if (riff, wave, fmt, data_id) != (b"RIFF", b"WAVE", b"fmt ", b"data"):
        raise WavError("not a canonical RIFF WAVE header")
    frame_bytes = channels * bits_per_sample // 8
    samples = data_size // frame_bytes if frame_bytes else 0
    return {
        "riff_size": riff_size,
        "fmt_size": fmt_size,
        "audio_format": audio_format,
        "channels": channels,
        "sample_rate": sample_rate,
        "byte_rate": byte_rate,
        "block_align": block_align,
        "bits_per_sample": bits_per_sample,
        "data_size": data_size,
        "sizes_consistent": riff_size == len(data) - 8 and data_size == len(data) - 44,
        "samples": samples,
        "duration_seconds": samples / sample_rate if sample_rate else 0.0,
    }


def read_mono16_samples(data):
    """The samples of a mono 16-bit PCM file as floats between -1 and 1."""
    header = read_wav_header(data)
    if header["audio_format"] != 1 or header["channels"] != 1 or header["bits_per_sample"] != 16:
        raise WavError("not mono 16-bit PCM")
    count = header["data_size"] // 2
    return [value / 32768.0 for value in struct.unpack("<" + str(count) + "h", data[44 : 44 + count * 2])]
