// postern-client: a command-line checker for server operators.
#include "LoginCommand.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "login") == 0)
        return postern::client::RunLogin(argc - 1, argv + 1);
    std::fprintf(stderr, "usage: postern-client login ... (see docs/client.md)\n");
    return 2;
}
