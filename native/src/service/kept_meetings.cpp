/*
 * Holds meetings in a vector sorted by number, which lets the first match for an account be its
 * oldest. Taking one out and putting it back are separate locked steps, and the caller owns the
 * meeting in between.
 */
#include "service/kept_meetings.hpp"

#include <algorithm>

namespace mirvo {

void KeptMeetings::keep(std::string account, MeetingFile file)
{
    std::lock_guard guard(m_lock);
    // Number and append share one lock, so the vector stays sorted.
    m_meetings.push_back({ m_next_number++, std::move(account), std::move(file) });
}

std::size_t KeptMeetings::count(std::string_view account) const
{
    std::lock_guard guard(m_lock);
    return static_cast<std::size_t>(
        std::ranges::count_if(m_meetings, [&](const KeptMeeting& meeting) { return meeting.account == account; }));
}

std::size_t KeptMeetings::count_all() const
{
    const std::lock_guard lock(m_lock);
    return m_meetings.size();
}

std::optional<KeptMeeting> KeptMeetings::take_oldest(std::string_view account)
{
    std::lock_guard guard(m_lock);
    const auto found
        = std::ranges::find_if(m_meetings, [&](const KeptMeeting& meeting) { return meeting.account == account; });
    if (found == m_meetings.end())
        return std::nullopt;
    KeptMeeting meeting = std::move(*found);
    m_meetings.erase(found);
    return meeting;
}

void KeptMeetings::put_back(KeptMeeting meeting)
{
    std::lock_guard guard(m_lock);
    // The number survives the round trip: 3 returning to 2, 5 lands before 5, ahead of meetings
    // kept meanwhile.
    const auto place = std::ranges::upper_bound(m_meetings, meeting.number, {}, &KeptMeeting::number);
    m_meetings.insert(place, std::move(meeting));
}

void KeptMeetings::give_unowned_to(std::string_view account)
{
    std::lock_guard guard(m_lock);
    for (auto& meeting : m_meetings) {
        if (meeting.account.empty())
            meeting.account = account;
    }
}

} // namespace mirvo
