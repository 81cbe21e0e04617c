#include "platform/os/Module.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <utility>

namespace postern::platform {

namespace {

ModuleHandle MainProgramBase() {
    ModuleHandle base = nullptr;
    // The first object dl_iterate_phdr reports is the main program.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) -> int {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD) {
                    *static_cast<ModuleHandle*>(out) =
                        reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                    return 1;
                }
            }
            return 1;
        },
        &base);
    return base;
}

} // namespace

std::string GetExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

ModuleHandle ModuleFromAddress(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

namespace {

std::atomic<ModuleHandle> libraryModule{nullptr};
// The library's file, fixed when it was named (as it loads): later answers never depend on the
// folder the host has moved to since.
std::string libraryFile;

// A loaded object's file as the loader found it. A host that loaded it by a relative name leaves that
// name in the loader's records; the folder the loader resolved it against when it loaded is kept
// beside it (RTLD_DI_ORIGIN), whereas the current folder may be anywhere by now. Empty when unknown.
std::string LoadedObjectFile(const char* name) {
    if (name == nullptr || *name == '\0')
        return {};
    if (*name == '/') {
        char resolved[PATH_MAX];
        return realpath(name, resolved) ? std::string(resolved) : std::string(name);
    }
    // Asked by its recorded name, the loader answers from what is loaded and never searches.
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        return {};
    char origin[PATH_MAX] = {};
    std::string file;
    if (dlinfo(handle, RTLD_DI_ORIGIN, origin) == 0 && origin[0] == '/') {
        const char* slash = std::strrchr(name, '/');
        file = std::string(origin) + "/" + (slash != nullptr ? slash + 1 : name);
    }
    dlclose(handle);
    return file;
}

} // namespace

void SetLibraryModule(ModuleHandle module) {
    Dl_info info{};
    libraryFile = module != nullptr && dladdr(module, &info) != 0 ? LoadedObjectFile(info.dli_fname) : "";
    libraryModule.store(module);
}

ModuleHandle ThisModule() {
    if (ModuleHandle named = libraryModule.load())
        return named;
    return ModuleFromAddress(reinterpret_cast<const void*>(&ThisModule));
}

std::string GetModuleFileName(ModuleHandle module) {
    if (!module || module == MainProgramBase())
        return GetExecutablePath();
    Dl_info info{};
    if (dladdr(module, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    // The loader reports the main program with an empty or relative name; resolve it to a full path.
    if (info.dli_fbase == MainProgramBase())
        return GetExecutablePath();
    if (module == libraryModule.load())
        return libraryFile;
    return LoadedObjectFile(info.dli_fname);
}

DynamicModule::~DynamicModule() {
    Close();
}

DynamicModule::DynamicModule(DynamicModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), lastError_(std::move(other.lastError_)) {}

DynamicModule& DynamicModule::operator=(DynamicModule&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        lastError_ = std::move(other.lastError_);
    }
    return *this;
}

bool DynamicModule::Open(const std::string& path) {
    Close();
    // A bare name would be searched for along the loader's paths, a relative one from the current
    // folder: code is loaded only from where the caller knows it to be.
    if (path.empty() || path.front() != '/') {
        lastError_ = "not an absolute path: " + path;
        return false;
    }
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        lastError_ = why ? why : "cannot load module";
        return false;
    }
    lastError_.clear();
    return true;
}

void DynamicModule::Close() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* DynamicModule::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

ModuleHandle DynamicModule::Handle() const {
    if (!handle_)
        return nullptr;
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return nullptr;
    // l_addr is the load bias; the image base is where the first loadable segment starts, which is
    // what dladdr reports for addresses inside the module.
    Dl_info info{};
    if (map->l_ld && dladdr(map->l_ld, &info) != 0)
        return info.dli_fbase;
    return reinterpret_cast<const void*>(map->l_addr);
}

} // namespace postern::platform
