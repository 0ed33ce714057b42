#include "platform/linux/https_on_demand.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "build_config.hpp"
#include "platform/curl/https_module.hpp"

namespace mirvo {

namespace {

std::unique_ptr<HttpTransport> load_transport()
{
    std::error_code failed;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        std::cerr << "https: cannot find the program's own folder: " << failed.message() << '\n';
        return nullptr;
    }
    std::string why;
    for (const auto& folder : { program.parent_path(), program.parent_path() / MODULE_FOLDER_FROM_PROGRAM }) {
        const auto path = (folder / HTTPS_MODULE_FILE).lexically_normal().string();
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); // never closed: see the class
        if (!module) {
            why += std::string(why.empty() ? "" : "; ") + dlerror();
            continue;
        }
        const auto make = reinterpret_cast<MakeHttpsTransport>(dlsym(module, HTTPS_MODULE_ENTRY));
        if (!make) {
            why += (why.empty() ? "" : "; ") + path + " has no " + HTTPS_MODULE_ENTRY;
            continue;
        }
        std::unique_ptr<HttpTransport> made;
        make(made);
        return made;
    }
    std::cerr << "https: cannot load " << HTTPS_MODULE_FILE << ": " << why << '\n';
    return nullptr;
}

} // namespace

std::expected<std::unique_ptr<HttpClient>, HttpFailure> HttpsOnDemand::new_client(std::string_view trusted_roots_pem)
{
    std::call_once(m_loading, [this] { m_loaded = load_transport(); });
    if (!m_loaded)
        return std::unexpected(HttpFailure { HttpFailureKind::builder, {} });
    return m_loaded->new_client(trusted_roots_pem);
}

} // namespace mirvo
