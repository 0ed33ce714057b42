// Start-up: the shared state, the commands and the tray, handed to the window shell, which
// runs until the program ends.
#include <cstdlib>
#include <iostream>

#include "app/command_dispatch.hpp"
#include "app/quit_guard.hpp"
#include "app/stored_files.hpp"
#include "build_config.hpp"
#include "platform/main_thread.hpp"
#include "platform/platform_services.hpp"
#include "platform/shell.hpp"
#include "startup/shell_wiring.hpp"

namespace {

mirvo::ServiceEndpoint built_in_service()
{
    const auto roots = mirvo::stored::root_certificates_pem();
    return { std::string(mirvo::API_BASE), { reinterpret_cast<const char*>(roots.data()), roots.size() } };
}

// How the sound server lists the program and the streams it records.
mirvo::SoundServerNames sound_server_names()
{
    return { .client = std::string(mirvo::PRODUCT_NAME),
        .recording_stream = std::string(mirvo::PRODUCT_NAME) + " recording" };
}

} // namespace

int main(int argc, char** argv)
{
    using namespace mirvo;

    auto platform = create_platform_services(sound_server_names());
    AppState state;
    TaskRuntime tasks(post_to_main);
    CommandDispatch dispatch(CommandContext { state, *platform.opener, *platform.audio, built_in_service(),
                                 *platform.http, *platform.sleep },
        tasks);

    QuitGuard quit(state);
    const auto ended
        = run_shell(argc, argv, *platform.opener, shell_config(dispatch, *platform.tray, *platform.opener, quit));
    if (!ended)
        std::cerr << "Mirvo could not be run: " << ended.error() << '\n';

    // Capture threads and tasks may still run: a recording or an upload under way is abandoned
    // with the process, so nothing waits for them.
    std::cout.flush();
    std::_Exit(ended ? *ended : EXIT_FAILURE);
}
