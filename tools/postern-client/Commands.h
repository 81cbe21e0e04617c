#pragma once
// The subcommands of postern-client. Each takes the arguments after its own name and returns the
// process exit code.

namespace postern::client {

int RunDownload(int argc, char** argv);

} // namespace postern::client
