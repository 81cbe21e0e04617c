#pragma once
// The subcommands of postern-client. Each takes the arguments after its own name and returns the
// process exit code.
#include "net/ServerSelection.h"

#include <string>

namespace postern::client {

int RunDownload(int argc, char** argv);
int RunProbe(int argc, char** argv);
// The password comes from POSTERN_PASSWORD or the first line of standard input. Prints one JSON
// object per line for every sink call; 0 when the session finished with code 0 and the server did
// not refuse the login (a status other than 0 in its login result).
int RunLogin(int argc, char** argv);

// "HOST:PORT" or "[IPV6]:PORT" with a port from 1 to 65535.
bool ParseHostPort(const std::string& text, std::string& host, int& port);

// --tls, --ca FILE, --pin HEX: takes the option (and its value) at argv[i] into the security and
// advances i; false when argv[i] is none of them. A ca or pin implies --tls.
bool ParseSecurityOption(int argc, char** argv, int& i, TransportSecurity& security, bool& bad);

// Says on standard error, once, that the protocol's messages can be read by anyone on the way when
// they travel plain on the built-in key; inside TLS (plain false) they cannot, and nothing is said.
void NoteBuiltInKey(bool plain);

// The selection's owner on a console: no status line, and a flag for the decision.
class ConsoleOwner : public SelectionOwner {
public:
    void ShowStatus(const char*) override {}
    void ConnectSelected() override { decided = true; }
    bool decided = false;
};

// Probes the selection's servers as the login window does, stepping it until it has decided.
void RunSelection(ServerSelection& selection, ConsoleOwner& owner);

} // namespace postern::client
