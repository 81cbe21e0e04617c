#pragma once
// The commands of postern-client; each takes the arguments after its name and returns the exit
// status.
#include <string>

namespace postern::client {

int RunProbe(int argc, char** argv);

// "HOST:PORT" or "[IPV6]:PORT" with a port from 1 to 65535.
bool ParseHostPort(const std::string& text, std::string& host, int& port);

} // namespace postern::client
