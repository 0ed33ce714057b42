#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording/meeting_file.hpp"

namespace mirvo {

// A meeting whose upload did not succeed: its finished file, unchanged, and whose it is.
struct KeptMeeting {
    std::uint64_t number; // in the order of keeping, the oldest lowest
    std::string account; // account_of_email of the owner; empty while it belongs to nobody
    MeetingFile file;
};

// The meetings kept in memory for another try, oldest first; nothing goes to disk, and they end
// with the process. Its lock is held for one look or one change, never while another lock is
// taken or the network is waited for.
class KeptMeetings {
public:
    void keep(std::string account, MeetingFile file);

    std::size_t count(std::string_view account) const;

    // Every account's, and those of nobody: what ending the process would lose.
    std::size_t count_all() const;

    // Takes the account's oldest meeting out, for sending; nullopt when it has none. A meeting
    // taken out is no longer counted, so two callers never send the same one.
    std::optional<KeptMeeting> take_oldest(std::string_view account);

    // Puts a meeting taken out back in its place among the others.
    void put_back(KeptMeeting meeting);

    // The meetings that belong to nobody become the account's.
    void give_unowned_to(std::string_view account);

private:
    mutable std::mutex m_lock;
    std::uint64_t m_next_number = 0;
    std::vector<KeptMeeting> m_meetings; // ordered by number
};

} // namespace mirvo
