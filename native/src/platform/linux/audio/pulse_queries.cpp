/*
 * Asks the sound server for its defaults, a source or a sink, and turns the asynchronous answer
 * into a plain return value. Each query gives run_query a function that starts the request. The
 * callback copies what is needed into an optional on run_query's stack, and run_query reads it
 * once the operation has ended. Copying inside the callback matters because libpulse's info
 * structures are valid only while it runs.
 */
#include "platform/linux/audio/pulse_queries.hpp"

#include <optional>

namespace mirvo {

namespace {

// Runs one info request and gives what its callback stored, or the reason there is nothing.
template<typename Facts, typename Start>
std::expected<Facts, std::string> run_query(PulseConnection& connection, const char* what, Start start)
{
    std::optional<Facts> facts;
    // Held before the request starts, so the callback cannot run on the mainloop thread until this
    // thread waits and gives up the lock.
    PulseLock lock(connection.mainloop());
    const bool finished = connection.finish(PulseOperationPtr(start(facts)));
    // Stored facts win whatever finish reported. Without them, an unfinished operation is blamed
    // on the connection, while a finished one means the server had nothing to give, as in "no such
    // source" for an unknown name.
    if (facts)
        return std::move(*facts);
    if (!finished)
        return std::unexpected(std::string("no answer about the ") + what + ": " + connection.last_error());
    return std::unexpected(std::string("no such ") + what);
}

} // namespace

bool names_a_device(std::string_view name)
{
    // The size check keeps front and back from being the same character: "@" counts as a name,
    // "@@" and "@DEFAULT_SINK@" do not.
    return !name.empty() && !(name.size() > 1 && name.front() == '@' && name.back() == '@');
}

std::expected<PulseDefaults, std::string> query_defaults(PulseConnection& connection)
{
    return run_query<PulseDefaults>(connection, "server", [&](std::optional<PulseDefaults>& facts) {
        return pa_context_get_server_info(
            connection.context(),
            [](pa_context*, const pa_server_info* info, void* target) {
                if (!info)
                    return;
                // An exception must not unwind through libpulse's C frames, so it ends here and
                // the optional stays empty.
                try {
                    static_cast<std::optional<PulseDefaults>*>(target)->emplace(PulseDefaults {
                        // A null name becomes an empty string, which names_a_device turns down.
                        info->default_sink_name ? info->default_sink_name : "",
                        info->default_source_name ? info->default_source_name : "",
                    });
                } catch (...) {
                    // No memory for two names: the query finds nothing.
                }
            },
            &facts);
    });
}

std::expected<PulseSourceFacts, std::string> query_source(PulseConnection& connection, const std::string& name)
{
    return run_query<PulseSourceFacts>(connection, "source", [&](std::optional<PulseSourceFacts>& facts) {
        return pa_context_get_source_info_by_name(
            connection.context(), name.c_str(),
            [](pa_context*, const pa_source_info* info, int end_of_list, void* target) {
                // A list answer ends with a call of its own that carries no item, and an error
                // arrives the same way with a negative value. Both leave the optional as it is.
                if (end_of_list || !info)
                    return;
                static_cast<std::optional<PulseSourceFacts>*>(target)->emplace(
                    PulseSourceFacts { info->sample_spec, info->monitor_of_sink });
            },
            &facts);
    });
}

std::expected<PulseSinkFacts, std::string> query_sink(PulseConnection& connection, const std::string& name)
{
    return run_query<PulseSinkFacts>(connection, "sink", [&](std::optional<PulseSinkFacts>& facts) {
        return pa_context_get_sink_info_by_name(
            connection.context(), name.c_str(),
            [](pa_context*, const pa_sink_info* info, int end_of_list, void* target) {
                if (end_of_list || !info)
                    return;
                try {
                    static_cast<std::optional<PulseSinkFacts>*>(target)->emplace(PulseSinkFacts { info->sample_spec,
                        info->channel_map, info->monitor_source_name ? info->monitor_source_name : "" });
                } catch (...) {
                    // No memory for a name: the query finds nothing.
                }
            },
            &facts);
    });
}

} // namespace mirvo
