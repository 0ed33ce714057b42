// A one-hour meeting recorded, stopped and uploaded: the fake audio layer delivers the hour's
// blocks as fast as it can (a stereo 44100 Hz microphone, 48000 Hz system sound, 20 ms blocks),
// stop_record uploads the file over loopback HTTPS to the local test server, which refuses it
// (503), so that the meeting is kept; send_kept then delivers it. Figures, each against a
// reference measured in the same run: peak resident memory against the file's own size, what
// the kept meeting holds against the file's size, the time from each call to the first body
// byte, each capture callback against a memcpy of its block, and the encoding work per second
// of audio.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/failure_texts.hpp"
#include "platform/curl/curl_transport.hpp"
#include "recording/recording_control.hpp"
#include "recording/wav_format.hpp"
#include "service/meeting_upload.hpp"
#include "support/local_https_server.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_certificates.hpp"
#include "unit/recording/fake_audio_layer.hpp"

namespace mirvo {
namespace {

constexpr std::size_t SECONDS = 3600;
constexpr std::uint32_t MIC_RATE = 44100;
constexpr std::uint16_t MIC_CHANNELS = 2;
constexpr std::uint32_t SYSTEM_RATE = 48000;
constexpr std::size_t SYSTEM_CHANNELS = 2;
constexpr std::size_t BLOCKS_PER_SECOND = 50; // 20 ms, as the PulseAudio layer asks for them
constexpr std::size_t MIC_BLOCK_FRAMES = MIC_RATE / BLOCKS_PER_SECOND;
constexpr std::size_t SYSTEM_BLOCK_FRAMES = SYSTEM_RATE / BLOCKS_PER_SECOND;
constexpr std::size_t WAV_BYTES = WAV_HEADER_SIZE + 2 * SECONDS * OUTPUT_SAMPLE_RATE;

using Clock = std::chrono::steady_clock;

// Processor time of the calling thread: the machine is shared, and waiting for a core is not a
// callback's cost.
double thread_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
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

// One second of each source, block by block, as the layer hands them over: speech-like 180 Hz
// at -10 dB with a little noise on the microphone (signed 16-bit), music at 440 Hz from the
// speakers (float, one sequence per channel). The hour repeats it.
struct OneSecond {
    std::vector<std::vector<std::byte>> mic_blocks;
    std::vector<std::vector<std::vector<float>>> system_blocks; // block, channel, frame
};

OneSecond one_second()
{
    OneSecond second;
    std::uint32_t noise = 12345;
    for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block) {
        std::vector<std::int16_t> samples(MIC_BLOCK_FRAMES * MIC_CHANNELS);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto frame = block * MIC_BLOCK_FRAMES + i / MIC_CHANNELS;
            noise = noise * 1664525u + 1013904223u;
            const double tone = 0.3 * std::sin(6.283185307179586 * 180.0 * static_cast<double>(frame) / MIC_RATE);
            samples[i] = static_cast<std::int16_t>(tone * 32767.0 + static_cast<double>(noise >> 24) - 128.0);
        }
        std::vector<std::byte> bytes(samples.size() * sizeof(std::int16_t));
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        second.mic_blocks.push_back(std::move(bytes));

        std::vector<std::vector<float>> channels(SYSTEM_CHANNELS, std::vector<float>(SYSTEM_BLOCK_FRAMES));
        for (std::size_t i = 0; i < SYSTEM_BLOCK_FRAMES; ++i) {
            const auto frame = block * SYSTEM_BLOCK_FRAMES + i;
            const auto tone = static_cast<float>(
                0.2 * std::sin(6.283185307179586 * 440.0 * static_cast<double>(frame) / SYSTEM_RATE));
            for (auto& channel : channels)
                channel[i] = tone;
        }
        second.system_blocks.push_back(std::move(channels));
    }
    return second;
}

// Processor time of each call, for one kind of callback: total, slowest, and counts per
// microsecond (kept in a fixed table, so that timing the hour adds no memory as it goes).
struct CallbackTimes {
    double total = 0;
    double slowest = 0;
    std::size_t calls = 0;
    std::array<std::size_t, 1001> per_microsecond {};

    template<typename Call> void time(Call call)
    {
        const double start = thread_seconds();
        call();
        const double took = thread_seconds() - start;
        total += took;
        slowest = std::max(slowest, took);
        ++per_microsecond[std::min<std::size_t>(static_cast<std::size_t>(took * 1e6), per_microsecond.size() - 1)];
        ++calls;
    }
    double mean() const { return total / static_cast<double>(calls); }
    // The time that all but one call in `rare` stay below, to the microsecond.
    double all_but(std::size_t rare) const
    {
        std::size_t counted = 0;
        for (std::size_t us = 0; us < per_microsecond.size(); ++us) {
            counted += per_microsecond[us];
            if (counted * rare >= calls * (rare - 1))
                return static_cast<double>(us + 1) * 1e-6;
        }
        return slowest;
    }
};

// The least any recording in memory does per system block: write the 1920 bytes it adds to the
// file into new memory, chunk by chunk as the file grows, for the hour. Its slowest writes are
// the kernel's page faults; the callbacks meet the same ones.
CallbackTimes fresh_memory_writes()
{
    constexpr std::size_t BLOCK_BYTES = 2 * OUTPUT_SAMPLE_RATE / BLOCKS_PER_SECOND;
    constexpr std::size_t CHUNK = std::size_t { 1 } << 20;
    std::vector<std::unique_ptr<std::byte[]>> chunks;
    chunks.reserve(WAV_BYTES / CHUNK + 1);
    const std::vector<std::byte> block(BLOCK_BYTES, std::byte { 1 });
    CallbackTimes writes;
    std::size_t at = 0;
    for (std::size_t call = 0; call < SECONDS * BLOCKS_PER_SECOND; ++call) {
        writes.time([&] {
            if (at + BLOCK_BYTES > chunks.size() * CHUNK)
                chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(CHUNK));
            for (std::size_t written = 0; written < BLOCK_BYTES;) {
                const auto count = std::min(BLOCK_BYTES - written, CHUNK - at % CHUNK);
                std::memcpy(chunks[at / CHUNK].get() + at % CHUNK, block.data() + written, count);
                written += count;
                at += count;
            }
        });
    }
    return writes;
}

// memcpy of `bytes` between two buffers in use, per copy: the reference for one callback's block.
double memcpy_seconds(std::size_t bytes)
{
    std::vector<std::byte> from(bytes, std::byte { 1 });
    std::vector<std::byte> to(bytes, std::byte { 0 });
    constexpr int COPIES = 200000;
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double start = thread_seconds();
        for (int copy = 0; copy < COPIES; ++copy) {
            std::memcpy(to.data(), from.data(), bytes);
            asm volatile("" : : "r"(to.data()) : "memory");
        }
        best = std::min(best, (thread_seconds() - start) / COPIES);
    }
    return best;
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
    // The first upload is refused, the second accepted.
    auto server = test::LocalHttpsServer::start(
        *certificates,
        [answered = std::make_shared<std::atomic<int>>(0)](const test::RecordedRequest&) {
            return answered->fetch_add(1) == 0 ? test::ScriptedAnswer::json(503, "Service Unavailable", "{}")
                                               : test::ScriptedAnswer::json(201, "Created", R"({"id":1})");
        },
        test::BodyKeeping::discard);
    if (!server) {
        std::fprintf(stderr, "local server: %s\n", server.error().c_str());
        return 1;
    }
    const ServiceEndpoint service { (*server)->origin() + "/api", certificates->authority_pem };
    CurlTransport transport;
    const auto second = one_second();
    std::vector<std::vector<std::span<const float>>> system_views;
    for (const auto& channels : second.system_blocks)
        system_views.emplace_back(channels.begin(), channels.end());

    std::printf("one hour: microphone %u ch at %u Hz (signed 16-bit), system sound %zu ch at %u Hz (float), "
                "in 20 ms blocks; WAV file %.1f MB\n",
        MIC_CHANNELS, MIC_RATE, SYSTEM_CHANNELS, SYSTEM_RATE, megabytes(WAV_BYTES));

    // 1. Record the hour.
    AppState state;
    state.token.replace("benchmark-token", "bench@example.ru");
    testing::FakeAudioLayer audio;
    audio.configure(
        { .config = InputConfig { MIC_CHANNELS, MIC_RATE, SampleFormat::i16 }, .loopback_rate = SYSTEM_RATE });
    const auto resident_before = resident_bytes("VmRSS:");
    if (!start_record(state.recording, audio, state.token.account().value_or("")) || !audio.wait_for_input_running()
        || !audio.wait_for_loopback_running()) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    CallbackTimes mic;
    CallbackTimes system;
    const auto recording_start = Clock::now();
    for (std::size_t s = 0; s < SECONDS; ++s) {
        for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block) {
            mic.time([&] { audio.deliver_input(second.mic_blocks[block]); });
            system.time([&] { audio.deliver_loopback(system_views[block]); });
        }
    }
    const double recording_wall = std::chrono::duration<double>(Clock::now() - recording_start).count();

    // 2. Stop and upload, refused: the meeting is kept.
    const auto stop_call = Clock::now();
    const double stop_processor = thread_seconds();
    const auto refused = stop_record(state.recording, state.token, state.kept, state.upload, transport, service);
    const double upload_wall = std::chrono::duration<double>(Clock::now() - stop_call).count();
    const double stop_thread = thread_seconds() - stop_processor;
    const auto peak = resident_bytes("VmHWM:");
    const auto resident_kept = resident_bytes("VmRSS:");
    if (refused || state.kept.count("bench@example.ru") != 1) {
        std::fprintf(stderr, "the refused meeting was not kept\n");
        return 1;
    }

    // 3. Sent again, accepted.
    const auto send_call = Clock::now();
    const auto result = send_kept(state.token, state.kept, state.upload, transport, service);
    const double resend_wall = std::chrono::duration<double>(Clock::now() - send_call).count();
    const auto peak_after_resend = resident_bytes("VmHWM:");
    const auto resident_delivered = resident_bytes("VmRSS:");
    if (!result) {
        std::fprintf(stderr, "send_kept failed: %s\n", failure_text(result.error()).c_str());
        return 1;
    }
    const auto requests = (*server)->requests();
    if (requests.size() != 2 || requests[0].body_size < WAV_BYTES || requests[1].body_size != requests[0].body_size
        || !requests[0].first_body_byte || !requests[1].first_body_byte) {
        std::fprintf(stderr, "the server did not get the file twice\n");
        return 1;
    }
    const double to_first_byte = std::chrono::duration<double>(*requests[0].first_body_byte - stop_call).count();
    const double resend_to_first_byte = std::chrono::duration<double>(*requests[1].first_body_byte - send_call).count();
    const auto above_before
        = [&](std::size_t bytes) { return static_cast<double>(bytes) - static_cast<double>(resident_before); };

    std::printf("recording the hour: %.2f s wall; stop_record and the HTTPS upload of %.1f MB (refused): %.2f s wall; "
                "send_kept and the same upload (accepted): %.2f s wall\n",
        recording_wall, megabytes(requests[0].body_size), upload_wall, resend_wall);
    std::printf("peak resident memory %.1f MB above the %.1f MB before the recording = %.3f x the WAV file "
                "(target <= 1.05); after sending it again: %.3f x\n",
        megabytes(peak - resident_before), megabytes(resident_before),
        above_before(peak) / static_cast<double>(WAV_BYTES),
        above_before(peak_after_resend) / static_cast<double>(WAV_BYTES));
    // What the kept meeting itself holds is what its delivery gave back.
    const double freed = static_cast<double>(resident_kept) - static_cast<double>(resident_delivered);
    std::printf("the refused meeting kept: resident memory %.1f MB above before the recording = %.3f x the WAV file "
                "(target <= 1.01); its delivery gave back %.1f MB = %.3f x the WAV file\n",
        above_before(resident_kept) / 1e6, above_before(resident_kept) / static_cast<double>(WAV_BYTES), freed / 1e6,
        freed / static_cast<double>(WAV_BYTES));
    std::printf("stop_record call to the first body byte on the wire: %.1f ms (target <= 20); send_kept call to the "
                "first body byte: %.1f ms\n",
        to_first_byte * 1e3, resend_to_first_byte * 1e3);

    // 4. The callbacks against memcpy of their blocks, measured now on the same machine.
    const auto mic_block_bytes = second.mic_blocks[0].size();
    const auto system_block_bytes = SYSTEM_BLOCK_FRAMES * SYSTEM_CHANNELS * sizeof(float);
    const double mic_copy = memcpy_seconds(mic_block_bytes);
    const double system_copy = memcpy_seconds(system_block_bytes);
    const auto report = [](const char* name, const CallbackTimes& times, std::size_t bytes, double copy) {
        std::printf("%s callback (%zu calls, %zu-byte blocks; memcpy of one %.3f us): mean %.2f us = %.1f x memcpy, "
                    "all but 1 in 10000 below %.0f us = %.0f x memcpy, slowest %.1f us = %.0f x memcpy\n",
            name, times.calls, bytes, copy * 1e6, times.mean() * 1e6, times.mean() / copy, times.all_but(10000) * 1e6,
            times.all_but(10000) / copy, times.slowest * 1e6, times.slowest / copy);
    };
    report("microphone", mic, mic_block_bytes, mic_copy);
    report("system sound", system, system_block_bytes, system_copy);
    const auto writes = fresh_memory_writes();
    std::printf("reference: writing each block's 1920 file bytes into new memory: mean %.2f us, all but 1 in 10000 "
                "below %.0f us, slowest %.1f us\n",
        writes.mean() * 1e6, writes.all_but(10000) * 1e6, writes.slowest * 1e6);

    // 5. Encoding work per second of audio: the callbacks' processor time and the stop's share.
    const double per_second = (mic.total + system.total) / SECONDS;
    const double copy_per_second = (mic_copy + system_copy) * BLOCKS_PER_SECOND;
    std::printf("encoding work per second of audio: %.1f us of processor time = %.4f %% of one core "
                "(memcpy of that second's blocks: %.1f us, %.1f x); the stop_record thread: %.3f s of processor "
                "time for stopping, finishing and sending the file\n",
        per_second * 1e6, per_second * 100.0, copy_per_second * 1e6, per_second / copy_per_second, stop_thread);
    return 0;
}

} // namespace
} // namespace mirvo

int main() { return mirvo::run(); }
