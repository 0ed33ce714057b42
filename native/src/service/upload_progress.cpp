#include "service/upload_progress.hpp"

#include <algorithm>

namespace mirvo {

UploadProgress::Tracking::Tracking(UploadProgress& progress, std::list<Share>::iterator share)
    : m_progress(progress)
    , m_share(share)
{
}

UploadProgress::Tracking::~Tracking()
{
    std::lock_guard guard(m_progress.m_lock);
    m_progress.m_shares.erase(m_share);
}

void UploadProgress::Tracking::begin(std::uint64_t total) noexcept
{
    // The count goes back to 0 before the new total shows: a reader that sees the new total
    // never pairs it with the previous body's count.
    m_share->sent.store(0, std::memory_order_relaxed);
    m_share->total.store(total, std::memory_order_release);
}

UploadProgress::Tracking UploadProgress::track()
{
    std::lock_guard guard(m_lock);
    m_shares.emplace_back();
    return Tracking(*this, std::prev(m_shares.end()));
}

std::optional<int> UploadProgress::percent() const
{
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_shares.empty())
            return std::nullopt;
        for (const auto& share : m_shares) {
            const auto share_total = share.total.load(std::memory_order_acquire);
            total += share_total;
            sent += std::min(share.sent.load(std::memory_order_relaxed), share_total);
        }
    }
    if (total == 0)
        return 0;
    return static_cast<int>(sent * 100 / total);
}

} // namespace mirvo
