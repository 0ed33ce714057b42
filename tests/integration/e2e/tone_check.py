"""Finds known tones in recorded samples with the Goertzel algorithm."""
import math


def tone_amplitude(samples, rate, frequency):
    """Amplitude (0 to 1 for a full-scale sine) of one frequency over the whole of samples."""
    coefficient = 2.0 * math.cos(2.0 * math.pi * frequency / rate)
    previous = before = 0.0
    for sample in samples:
        previous, before = sample + coefficient * previous - before, previous
    power = previous * previous + before * before - coefficient * previous * before
    return 2.0 * math.sqrt(max(power, 0.0)) / max(len(samples), 1)


def strongest_amplitude(samples, rate, frequency, window_seconds=0.25):
    """The highest amplitude of frequency in any window: a tone may cover only part of a recording,
    since an idle sink can start delivering late."""
    size = int(rate * window_seconds)
    return max((tone_amplitude(samples[start : start + size], rate, frequency)
                for start in range(0, max(len(samples) - size, 0) + 1, size)), default=0.0)
