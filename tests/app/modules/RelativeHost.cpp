// A host that loads the library by a relative name and then moves to another folder before it starts
// the library, as a careless launcher might. Arguments: the folder to load from (it holds
// lib/libpostern.so.1) and the folder to move to. Prints one line per object file mapped into the
// process afterwards ("mapped PATH") and the start's result ("started N").
#include "postern/Postern.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <set>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 || chdir(argv[1]) != 0)
        return 2;
    void* library = dlopen("lib/libpostern.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto start = reinterpret_cast<postern::StartLibraryFunction>(dlsym(library, "StartLibrary"));
    if (start == nullptr || chdir(argv[2]) != 0)
        return 4;
    std::printf("started %d\n", static_cast<int>(start()));
    std::set<std::string> mapped;
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, maps)) {
            const char* path = std::strchr(line, '/');
            if (path != nullptr && std::strstr(path, ".so") != nullptr)
                mapped.insert(std::string(path, std::strcspn(path, "\n")));
        }
        std::fclose(maps);
    }
    for (const std::string& path : mapped)
        std::printf("mapped %s\n", path.c_str());
    return 0;
}
