#include "service/upload_progress.hpp"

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

UploadProgress::Tracking UploadProgress::track(std::uint64_t total)
{
    std::lock_guard guard(m_lock);
    m_shares.emplace_back(total);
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
            sent += share.sent.load(std::memory_order_relaxed);
            total += share.total;
        }
    }
    if (total == 0 || sent >= total)
        return 100;
    return static_cast<int>(sent * 100 / total);
}

} // namespace mirvo
