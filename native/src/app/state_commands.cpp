#include "app/state_commands.hpp"

#include "app/hearing_texts.hpp"
#include "app/web_address.hpp"
#include "platform/opener.hpp"
#include "recording/recording_control.hpp"

namespace mirvo {

CommandResult is_logged_in(const AccessToken& token) { return token.is_set(); }

CommandResult is_recording(RecordingSlot& slot) { return is_taken(slot); }

CommandResult logout(AccessToken& token)
{
    token.clear();
    return nullptr;
}

CommandResult kept_meetings(const AccessToken& token, const KeptMeetings& kept)
{
    const auto account = token.account();
    return account ? kept.count(*account) : 0;
}

CommandResult recording_warning(RecordingSlot& slot)
{
    const auto trouble = hearing_trouble(slot);
    return trouble ? nlohmann::json(hearing_text(*trouble)) : nlohmann::json(nullptr);
}

CommandResult upload_progress(const UploadProgress& progress)
{
    const auto percent = progress.percent();
    return percent ? nlohmann::json(*percent) : nlohmann::json(nullptr);
}

CommandResult open_url(Opener& opener, std::string_view url)
{
    // Only web addresses leave the program: a path, a file: address or a command line
    // handed to the default handler could run or reveal something on the computer.
    if (is_web_address(url))
        opener.open(url);
    return nullptr;
}

} // namespace mirvo
