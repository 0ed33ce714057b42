/*
 * Loads a shared module from one of two folders and finds its entry, collecting the reason for
 * each failed try so that one line can report them together.
 */
#include "platform/linux/program_module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "linux_build_config.hpp"

namespace mirvo {

void* program_module_entry(const char* file, const char* entry)
{
    std::error_code failed;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        std::cerr << "cannot load " << file << ": the program's own folder is unknown: " << failed.message() << '\n';
        return nullptr;
    }
    std::string why;
    // Both folders start from the program's real path, so the working directory plays no part.
    for (const auto& folder : { program.parent_path(), program.parent_path() / MODULE_FOLDER_FROM_PROGRAM }) {
        const auto path = (folder / file).lexically_normal().string();
        // RTLD_NOW makes an unresolved symbol fail here, where it is reported, and not at some
        // later call.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); // never closed: see the header
        if (!module) {
            why += std::string(why.empty() ? "" : "; ") + dlerror();
            continue;
        }
        if (void* found = dlsym(module, entry))
            return found;
        why += (why.empty() ? "" : "; ") + path + " has no " + entry;
    }
    std::cerr << "cannot load " << file << ": " << why << '\n';
    return nullptr;
}

} // namespace mirvo
