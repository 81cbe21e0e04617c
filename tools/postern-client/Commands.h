#pragma once
// The subcommands of postern-client. Each takes the arguments after its own name and returns the
// process exit code.
#include <string>

namespace postern::client {

int RunDownload(int argc, char** argv);
int RunProbe(int argc, char** argv);

// "HOST:PORT" or "[IPV6]:PORT" with a port from 1 to 65535.
bool ParseHostPort(const std::string& text, std::string& host, int& port);

} // namespace postern::client
