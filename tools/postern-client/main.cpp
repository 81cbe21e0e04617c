// postern-client SUBCOMMAND [ARGUMENTS]: checks servers the way the library does, from the command line.
#include "Commands.h"

#include <cstdio>
#include <cstring>

namespace {

// Each entry pairs a name with its usage line and its entry point. The entry point receives only
// the arguments after the subcommand name.
struct Subcommand {
    const char* name;
    const char* usage;
    int (*run)(int argc, char** argv);
};

// One line per subcommand.
const Subcommand subcommands[] = {
    {"probe", "probe (--servers FILE | --server HOST:PORT ...) [--timeout SECONDS] [--default HOST:PORT]",
     postern::client::RunProbe},
    {"login",
     "login --host H --port P --account NAME [--mode plain|ticket] [--files-dir DIR] [--version TEXT]\n"
     "        [--identity TEXT] [--timeout SECONDS]   (password from POSTERN_PASSWORD or standard input)",
     postern::client::RunLogin},
    {"download", "download URL [--base DIR] [--timeout SECONDS]", postern::client::RunDownload},
};

// Lists every subcommand's usage on standard error and gives exit status 2 for bad usage.
int Usage() {
    std::fprintf(stderr, "usage:\n");
    for (const Subcommand& s : subcommands)
        std::fprintf(stderr, "  postern-client %s\n", s.usage);
    return 2;
}

} // namespace

// argv[1] picks the subcommand by exact, case-sensitive match. The handler gets argv+2, so its
// options start at index 0, and the handler's return value becomes the exit status.
int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    for (const Subcommand& s : subcommands)
        if (std::strcmp(argv[1], s.name) == 0) {
            return s.run(argc - 2, argv + 2);
        }
    // An unknown name is reported, then the full usage list follows.
    std::fprintf(stderr, "postern-client: unknown subcommand '%s'\n", argv[1]);
    return Usage();
}
