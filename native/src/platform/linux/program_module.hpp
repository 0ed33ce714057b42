#pragma once

namespace mirvo {

// The entry point of one of the program's own modules, looked for beside the program (a build
// tree), then in the program's library folder (installed, or unpacked anywhere). A module once
// loaded stays for the life of the process: what it makes may outlive any caller. Null, with one
// line on standard error saying why, when the module or its entry cannot be found.
void* program_module_entry(const char* file, const char* entry);

} // namespace mirvo
