#pragma once

namespace postern::client {

// postern-client login --host H --port P --account NAME [--mode plain|ticket] [--files-dir DIR]
//                      [--version TEXT] [--identity TEXT] [--timeout SECONDS]
// The password comes from POSTERN_PASSWORD or the first line of standard input. Prints one JSON
// object per line for every sink call; 0 when the session finished with code 0 and the
// server did not refuse the login (status other than 0 in its login result).
int RunLogin(int argc, char** argv);

} // namespace postern::client
