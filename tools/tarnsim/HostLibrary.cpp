#include "HostLibrary.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <vector>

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

// Where the loader looks for this program's own libraries, in its order
// (LD_LIBRARY_PATH, the run-path with $ORIGIN expanded, the system's). A
// dlopen made for the program by an interposer, such as a sanitizer's,
// would search from the interposer instead.
std::string FindOwnLibrary(const std::string& name) {
    void* self = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size;
    if (self == nullptr || dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0)
        return name;
    std::vector<char> buffer(size.dls_size);
    auto* paths = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *paths = size;
    if (dlinfo(self, RTLD_DI_SERINFO, paths) != 0)
        return name;
    for (unsigned k = 0; k < paths->dls_cnt; ++k) {
        const std::filesystem::path candidate =
            std::filesystem::path(paths->dls_serpath[k].dls_name) / name;
        if (std::filesystem::exists(candidate))
            return candidate.string();
    }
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
#define TARNSIM_RESOLVE_OPTIONAL(name)                                                             \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));
    TARNSIM_OPTIONAL_HOST_FUNCTIONS(TARNSIM_RESOLVE_OPTIONAL)
#undef TARNSIM_RESOLVE_OPTIONAL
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
    return FindOwnLibrary(kDefaultLibrary);
}
