#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "platform/curl/curl_transport.hpp"
#include "recording/meeting_wav.hpp"
#include "recording/wav_format.hpp"
#include "service/meeting_upload.hpp"
#include "support/local_https_server.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_certificates.hpp"

namespace mirvo {
namespace {

constexpr std::size_t SECONDS = 3600;
constexpr std::uint32_t MIC_RATE = 44100;
constexpr std::uint16_t MIC_CHANNELS = 2;
constexpr std::uint32_t SYSTEM_RATE = 48000;
constexpr std::size_t MIC_SAMPLES = SECONDS * MIC_RATE * MIC_CHANNELS;
constexpr std::size_t SYSTEM_SAMPLES = SECONDS * SYSTEM_RATE;
constexpr std::size_t CAPTURED_BYTES = (MIC_SAMPLES + SYSTEM_SAMPLES) * sizeof(float);
constexpr std::size_t WAV_BYTES = WAV_HEADER_SIZE + 2 * SECONDS * OUTPUT_SAMPLE_RATE;

using Clock = std::chrono::steady_clock;

// Wall time, and processor time of the calling thread or of the whole process. The machine may be
// busy with other work: processor time is the steadier figure for the single-threaded steps.
struct Stopwatch {
    Clock::time_point wall = Clock::now();
    double thread = processor_seconds(CLOCK_THREAD_CPUTIME_ID);
    double process = processor_seconds(CLOCK_PROCESS_CPUTIME_ID);

    static double processor_seconds(clockid_t clock)
    {
        timespec now {};
        clock_gettime(clock, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }
};

struct Elapsed {
    double wall;
    double thread;
    double process;
};

Elapsed elapsed_since(const Stopwatch& start)
{
    const Stopwatch now;
    return { std::chrono::duration<double>(now.wall - start.wall).count(), now.thread - start.thread,
        now.process - start.process };
}

// A memory figure of this process from /proc/self/status ("VmHWM:" the peak resident memory so
// far, "VmRSS:" the resident memory now), in bytes.
std::size_t resident_bytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field))
            return std::stoull(line.substr(field.size())) * 1024;
    }
    return 0;
}

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// Speech-like level with a little noise: a 180 Hz tone at -10 dB on both channels, and music at
// 440 Hz from the speakers. Vectors of their final size, as a recording's buffers end up.
CapturedAudio one_hour_meeting(std::uint32_t mic_rate = MIC_RATE, std::uint16_t mic_channels = MIC_CHANNELS)
{
    CapturedAudio audio;
    audio.sample_rate = mic_rate;
    audio.channels = mic_channels;
    audio.system_sample_rate = SYSTEM_RATE;
    audio.mic_samples.resize(SECONDS * mic_rate * mic_channels);
    audio.system_samples.resize(SYSTEM_SAMPLES);
    std::uint32_t noise = 12345;
    const auto fill = [&](std::vector<float>& samples, std::size_t period, std::size_t channels, float level) {
        std::vector<float> cycle(period);
        for (std::size_t i = 0; i < period; ++i)
            cycle[i] = level * static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i) / period));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            samples[i] = cycle[(i / channels) % period] + static_cast<float>(noise >> 8) * 1.2e-9f - 0.01f;
        }
    };
    fill(audio.mic_samples, mic_rate / 180, mic_channels, 0.3f);
    fill(audio.system_samples, SYSTEM_RATE / 440, 1, 0.2f);
    return audio;
}

void put_recording(AppState& state, CapturedAudio audio)
{
    Recording recording;
    recording.stop_requested = std::make_shared<StopFlag>();
    recording.mic_samples = std::make_shared<SampleBuffer>();
    recording.mic_samples->samples = std::move(audio.mic_samples);
    recording.system_samples = std::make_shared<SampleBuffer>();
    recording.system_samples->samples = std::move(audio.system_samples);
    recording.system_samples->sample_rate = audio.system_sample_rate;
    recording.sample_rate = audio.sample_rate;
    recording.channels = audio.channels;
    std::lock_guard guard(state.recording.lock);
    state.recording.running.emplace(std::move(recording));
}

struct Copy {
    Elapsed fresh; // into newly allocated memory, its pages touched by the copy
    Elapsed pretouched; // into memory already in use: the bare copy
};

// memcpy of the captured bytes: the least any encoder that reads them must spend. The best of
// three runs of each.
Copy time_memcpy_of_captured_bytes()
{
    const auto source = std::make_unique<std::byte[]>(CAPTURED_BYTES);
    std::memset(source.get(), 1, CAPTURED_BYTES);
    const auto best = [](Elapsed& kept, const Elapsed& run) {
        if (kept.thread == 0 || run.thread < kept.thread)
            kept = run;
    };
    Copy copy {};
    for (int run = 0; run < 3; ++run) {
        const auto destination = std::make_unique_for_overwrite<std::byte[]>(CAPTURED_BYTES);
        const Stopwatch start;
        std::memcpy(destination.get(), source.get(), CAPTURED_BYTES);
        best(copy.fresh, elapsed_since(start));
    }
    const auto destination = std::make_unique_for_overwrite<std::byte[]>(CAPTURED_BYTES);
    std::memset(destination.get(), 0, CAPTURED_BYTES);
    for (int run = 0; run < 3; ++run) {
        const Stopwatch start;
        std::memcpy(destination.get(), source.get(), CAPTURED_BYTES);
        best(copy.pretouched, elapsed_since(start));
    }
    return copy;
}

int run()
{
    test::ScopedEnvironment environment;
    environment.remove_proxies();
    auto certificates = test::TestCertificates::generate();
    if (!certificates) {
        std::fprintf(stderr, "test authority: %s\n", certificates.error().c_str());
        return 1;
    }
    auto server = test::LocalHttpsServer::start(*certificates,
        test::LocalHttpsServer::always(test::ScriptedAnswer::json(201, "Created", R"({"id":1})")),
        test::BodyKeeping::discard);
    if (!server) {
        std::fprintf(stderr, "local server: %s\n", server.error().c_str());
        return 1;
    }
    const ServiceEndpoint service { (*server)->origin() + "/api", certificates->authority_pem };
    CurlTransport transport;

    std::printf("one hour: microphone %u ch at %u Hz (%zu samples), system sound at %u Hz (%zu samples)\n",
        MIC_CHANNELS, MIC_RATE, MIC_SAMPLES, SYSTEM_RATE, SYSTEM_SAMPLES);
    const std::size_t memory_floor = CAPTURED_BYTES + WAV_BYTES;
    std::printf("captured buffers %.1f MB + WAV file %.1f MB = memory floor %.1f MB\n", megabytes(CAPTURED_BYTES),
        megabytes(WAV_BYTES), megabytes(memory_floor));

    // 1. The whole command: encoding and the upload over HTTPS to the local server.
    AppState state;
    state.token.replace("benchmark-token");
    put_recording(state, one_hour_meeting());
    const auto resident_before = resident_bytes("VmRSS:");
    const Stopwatch upload_start;
    const auto result = stop_record(state.recording, state.token, transport, service);
    const auto upload = elapsed_since(upload_start);
    const auto peak = resident_bytes("VmHWM:");
    if (!result) {
        std::fprintf(stderr, "stop_record failed: %s\n", result.error().c_str());
        return 1;
    }
    const auto requests = (*server)->requests();
    if (requests.size() != 1 || requests[0].body_size < WAV_BYTES) {
        std::fprintf(stderr, "the server did not get the file\n");
        return 1;
    }
    std::printf("stop_record, encoding and HTTPS upload of a %.1f MB body: wall %.3f s, processor %.3f s (client and "
                "server)\n",
        megabytes(requests[0].body_size), upload.wall, upload.process);
    std::printf("peak resident memory %.1f MB (%.1f MB before the call) = %.3f x memory floor (target <= 1.2)\n",
        megabytes(peak), megabytes(resident_before), static_cast<double>(peak) / static_cast<double>(memory_floor));

    // 2. Encoding alone, on a new copy of the same meeting; then a mono 48000 Hz microphone, which
    //    needs neither downmix nor resampling.
    const auto time_encoding = [](CapturedAudio audio) -> std::optional<Elapsed> {
        const Stopwatch start;
        const auto file = build_meeting_wav(std::move(audio));
        const auto took = elapsed_since(start);
        if (!file || file->size() != WAV_BYTES)
            return std::nullopt;
        return took;
    };
    const auto encode = time_encoding(one_hour_meeting());
    const auto encode_mono = time_encoding(one_hour_meeting(OUTPUT_SAMPLE_RATE, 1));
    if (!encode || !encode_mono) {
        std::fprintf(stderr, "encoding failed\n");
        return 1;
    }

    // 3. The speed floor, measured now on the same machine.
    const auto copy = time_memcpy_of_captured_bytes();
    std::printf("encoding alone: wall %.3f s, processor %.3f s; with a mono 48000 Hz microphone instead: wall %.3f s, "
                "processor %.3f s\n",
        encode->wall, encode->thread, encode_mono->wall, encode_mono->thread);
    std::printf("memcpy of the %.1f MB captured: processor %.3f s into touched memory, %.3f s into new memory "
                "(wall %.3f s, %.3f s)\n",
        megabytes(CAPTURED_BYTES), copy.pretouched.thread, copy.fresh.thread, copy.pretouched.wall, copy.fresh.wall);
    std::printf("encoding / memcpy, processor time: %.2f x into touched memory (target <= 3), %.2f x into new memory\n",
        encode->thread / copy.pretouched.thread, encode->thread / copy.fresh.thread);
    return 0;
}

} // namespace
} // namespace mirvo

int main() { return mirvo::run(); }
