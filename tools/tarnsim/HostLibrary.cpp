#include "HostLibrary.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

namespace {

constexpr int32_t kInterfaceVersion = 65536;
constexpr const char* kDefaultLibrary = "libtarnsim.so";

// A name the user gave for a file in this directory is that file; the
// loader would otherwise look only in the system's directories.
std::string AsPath(const std::string& name) {
    if (name.find('/') == std::string::npos && std::filesystem::exists(name))
        return "./" + name;
    return name;
}

} // namespace

std::optional<HostLibrary> HostLibrary::Open(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "cannot load the model library " + path + ": " + (reason ? reason : "unknown");
        return std::nullopt;
    }
    HostLibrary library;
    bool complete = true;
    std::string missing;
#define TARNSIM_RESOLVE(name)                                                                      \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                      \
    if (library.name == nullptr && complete) {                                                     \
        complete = false;                                                                          \
        missing = #name;                                                                           \
    }
    TARNSIM_HOST_FUNCTIONS(TARNSIM_RESOLVE)
#undef TARNSIM_RESOLVE
    if (!complete) {
        error = path + " is not a tarnsim model library: it has no " + missing;
        return std::nullopt;
    }
    const int32_t version = library.TarnGetVersion();
    if (version != kInterfaceVersion) {
        error = path + " has host interface version " + std::to_string(version) + ", not " +
                std::to_string(kInterfaceVersion);
        return std::nullopt;
    }
    return library;
}

std::string HostLibrary::Choose(const std::optional<std::string>& option) {
    if (option)
        return AsPath(*option);
    const char* environment = std::getenv("TARNSIM_LIBRARY");
    if (environment != nullptr && *environment != 0)
        return AsPath(environment);
    return kDefaultLibrary;
}
