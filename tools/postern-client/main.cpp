// postern-client: checks servers the way the library does, from the command line.
#include "Commands.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* Usage =
    "usage: postern-client probe (--servers FILE | --server HOST:PORT ...) [--timeout SECONDS]\n"
    "                            [--default HOST:PORT]\n";

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "probe") == 0)
        return postern::client::RunProbe(argc - 2, argv + 2);
    std::fputs(Usage, stderr);
    return 2;
}
