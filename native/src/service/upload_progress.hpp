#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

namespace mirvo {

// How far the meeting bodies under way have been sent, for the `upload_progress` command.
// The sending thread of an upload only stores a number into its own atomic share, so it never
// waits for a reader; the list's lock is taken to add or drop a share and to add them up.
class UploadProgress {
    struct Share {
        explicit Share(std::uint64_t total)
            : total(total)
        {
        }
        std::atomic<std::uint64_t> sent { 0 };
        const std::uint64_t total;
    };

public:
    // One upload's share, counted from its creation to its end.
    class Tracking {
    public:
        Tracking(const Tracking&) = delete;
        Tracking& operator=(const Tracking&) = delete;
        ~Tracking();

        void sent(std::uint64_t bytes) noexcept { m_share->sent.store(bytes, std::memory_order_relaxed); }

    private:
        friend class UploadProgress;
        Tracking(UploadProgress& progress, std::list<Share>::iterator share);

        UploadProgress& m_progress;
        std::list<Share>::iterator m_share;
    };

    // Counts an upload of a body of `total` bytes (more than 0), none of them sent yet.
    Tracking track(std::uint64_t total);

    // The whole per cent of the bytes sent, of all bodies under way together (100 only once
    // every byte went); nullopt when no body is being sent.
    std::optional<int> percent() const;

private:
    mutable std::mutex m_lock;
    std::list<Share> m_shares;
};

} // namespace mirvo
