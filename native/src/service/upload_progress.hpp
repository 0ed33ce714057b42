#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

namespace mirvo {

// How far the meeting bodies under way have been sent, for the `upload_progress` command.
// The sending thread of an upload only stores numbers into its own atomic share, so it never
// waits for a reader; the list's lock is taken to add or drop a share and to add them up.
class UploadProgress {
    struct Share {
        std::atomic<std::uint64_t> sent { 0 };
        std::atomic<std::uint64_t> total { 0 };
    };

public:
    // One call's share, counted from its creation to its end; its bodies are sent one at a time.
    class Tracking {
    public:
        Tracking(const Tracking&) = delete;
        Tracking& operator=(const Tracking&) = delete;
        ~Tracking();

        // A body of `total` bytes begins, none of them sent yet.
        void begin(std::uint64_t total) noexcept;
        void sent(std::uint64_t bytes) noexcept { m_share->sent.store(bytes, std::memory_order_relaxed); }

    private:
        friend class UploadProgress;
        Tracking(UploadProgress& progress, std::list<Share>::iterator share);

        UploadProgress& m_progress;
        std::list<Share>::iterator m_share;
    };

    // Counts a call that is about to send, at 0 % until its first body begins.
    Tracking track();

    // The whole per cent of the bytes sent, of the bodies under way together (100 only once
    // every byte went); nullopt while no call sends.
    std::optional<int> percent() const;

private:
    mutable std::mutex m_lock;
    std::list<Share> m_shares;
};

} // namespace mirvo
