// postern-client: checks servers the way the library does, from the command line.
#include "Commands.h"
#include "LoginCommand.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* Usage =
    "usage: postern-client probe (--servers FILE | --server HOST:PORT ...) [--timeout SECONDS]\n"
    "                            [--default HOST:PORT]\n"
    "       postern-client login --host H --port P --account NAME [--mode plain|ticket] [--files-dir DIR]\n"
    "                            [--version TEXT] [--identity TEXT] [--timeout SECONDS]\n";

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "probe") == 0)
        return postern::client::RunProbe(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "login") == 0)
        return postern::client::RunLogin(argc - 1, argv + 1);
    std::fputs(Usage, stderr);
    return 2;
}
