#pragma once

#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

namespace mirvo {

// The entry point of one of the program's own modules, looked for beside the program (a build
// tree), then in the program's library folder (installed, or unpacked anywhere). A module once
// loaded stays for the life of the process: what it makes may outlive any caller. Null, with one
// line on standard error saying why, when the module or its entry cannot be found.
void* program_module_entry(const char* file, const char* entry);

// A module's file and the name of its entry, a function of type `Entry`.
template<typename Entry> struct ModuleEntry {
    const char* file;
    const char* name;
};

// What a module's entry `void entry(std::unique_ptr<Made>&, const Args&...)` makes, made the
// first time it is asked for: the module then loads, and its libraries cost nothing before.
// Safe to ask from several threads at once; the module is tried once only.
template<typename Made, typename... Args> class ModuleOnDemand {
public:
    using Entry = void(std::unique_ptr<Made>&, const Args&...);

    explicit ModuleOnDemand(ModuleEntry<Entry> entry, Args... args)
        : m_entry(entry)
        , m_args(std::move(args)...)
    {
    }

    // What the module made; null when it cannot be made, because the module or its entry cannot
    // be found (said once on standard error) or the entry made nothing.
    Made* made()
    {
        std::call_once(m_loading, [this] {
            if (const auto make = reinterpret_cast<Entry*>(program_module_entry(m_entry.file, m_entry.name)))
                std::apply([&](const Args&... args) { make(m_made, args...); }, m_args);
        });
        return m_made.get();
    }

private:
    ModuleEntry<Entry> m_entry;
    std::tuple<Args...> m_args;
    std::once_flag m_loading;
    std::unique_ptr<Made> m_made;
};

} // namespace mirvo
