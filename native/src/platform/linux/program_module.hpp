#pragma once

#include <memory>

namespace mirvo {

// The entry point of one of the program's own modules, looked for beside the program (a build
// tree), then in the program's library folder (installed, or unpacked anywhere). A module once
// loaded stays for the life of the process: what it makes may outlive any caller. Null, with one
// line on standard error saying why, when the module or its entry cannot be found.
void* program_module_entry(const char* file, const char* entry);

// What the module's entry `void entry(std::unique_ptr<Made>&)` makes; null when the module or
// its entry cannot be found.
template<typename Made> std::unique_ptr<Made> make_from_program_module(const char* file, const char* entry)
{
    using Make = void (*)(std::unique_ptr<Made>&);
    std::unique_ptr<Made> made;
    if (const auto make = reinterpret_cast<Make>(program_module_entry(file, entry)))
        make(made);
    return made;
}

} // namespace mirvo
