#include "app/command_table.hpp"

#include <array>

#include "app/command_args.hpp"
#include "app/failure_texts.hpp"
#include "app/state_commands.hpp"
#include "recording/recording_control.hpp"
#include "service/login.hpp"
#include "service/meeting_upload.hpp"

namespace mirvo {

namespace {

using Binding = std::expected<BoundCommand, std::string>;

// A body's answer for the page: its value, or what went wrong in the page's words.
CommandResult in_words(UploadAnswer answer)
{
    if (!answer)
        return std::unexpected(failure_text(answer.error()));
    return std::move(*answer);
}

const std::array commands = {
    Command { "login", Runs::as_task,
        [](CommandContext& context, const nlohmann::json& args) -> Binding {
            const CommandArgs take(args, "login");
            auto email = take.text("email");
            if (!email)
                return std::unexpected(email.error());
            auto password = take.text("password");
            if (!password)
                return std::unexpected(password.error());
            // The password lives in this task's closure only, and ends with it.
            return [&state = context.state, &http = context.http, service = context.service, email = std::move(*email),
                       password = std::move(*password)]() -> CommandResult {
                auto signed_in = login(state.token, http, service, email, password);
                if (!signed_in)
                    return std::unexpected(failure_text(signed_in.error()));
                // A meeting recorded and stopped while nobody was signed in is the next account's.
                if (const auto account = state.token.account())
                    state.kept.give_unowned_to(*account);
                return nullptr;
            };
        } },
    Command { "is_logged_in", Runs::on_main_thread,
        [](CommandContext& context, const nlohmann::json&) -> Binding {
            return [&token = context.state.token] { return is_logged_in(token); };
        } },
    Command { "is_recording", Runs::on_main_thread,
        [](CommandContext& context, const nlohmann::json&) -> Binding {
            return [&slot = context.state.recording] { return is_recording(slot); };
        } },
    Command { "logout", Runs::on_main_thread,
        [](CommandContext& context, const nlohmann::json&) -> Binding {
            return [&token = context.state.token] { return logout(token); };
        } },
    // A task: asking a slow or frozen sound server for its devices must not hold up the window.
    Command { "start_record", Runs::as_task,
        [](CommandContext& context, const nlohmann::json&) -> Binding {
            return [&state = context.state, &audio = context.audio, &sleep = context.sleep]() -> CommandResult {
                state.awake.hold(sleep);
                // The meeting belongs to the account signed in now, whatever happens before its stop.
                auto started = start_record(state.recording, audio, state.token.account().value_or(""));
                state.awake.follow(state.recording, sleep);
                if (!started)
                    return std::unexpected(failure_text(started.error()));
                return nullptr;
            };
        } },
    Command { "stop_record", Runs::as_task,
        [](CommandContext& context, const nlohmann::json&) -> Binding {
            return [&state = context.state, &http = context.http, service = context.service, &sleep = context.sleep] {
                // Let go once the meeting is uploaded or kept: a suspend would break its upload too.
                auto stopped = stop_record(state.recording, state.token, state.kept, state.upload, http, service);
                state.awake.follow(state.recording, sleep);
                return in_words(std::move(stopped));
            };
        } },
    Command { "kept_meetings", Runs::on_main_thread,
        [](CommandContext& context, const nlohmann::json&) -> Binding {
            return [&state = context.state] { return kept_meetings(state.token, state.kept); };
        } },
    Command { "send_kept", Runs::as_task,
        [](CommandContext& context, const nlohmann::json&) -> Binding {
            return [&state = context.state, &http = context.http, service = context.service] {
                return in_words(send_kept(state.token, state.kept, state.upload, http, service));
            };
        } },
    Command { "upload_progress", Runs::on_main_thread,
        [](CommandContext& context, const nlohmann::json&) -> Binding {
            return [&upload = context.state.upload] { return upload_progress(upload); };
        } },
    // Asked by the page about every half second while it shows a recording.
    Command { "recording_warning", Runs::on_main_thread,
        [](CommandContext& context, const nlohmann::json&) -> Binding {
            return [&slot = context.state.recording] { return recording_warning(slot); };
        } },
    Command { "open_url", Runs::on_main_thread,
        [](CommandContext& context, const nlohmann::json& args) -> Binding {
            auto url = CommandArgs(args, "open_url").text("url");
            if (!url)
                return std::unexpected(url.error());
            return [&opener = context.opener, url = std::move(*url)] { return open_url(opener, url); };
        } },
};

} // namespace

std::optional<Command> find_command(std::string_view name)
{
    for (const auto& command : commands) {
        if (command.name == name)
            return command;
    }
    return std::nullopt;
}

} // namespace mirvo
