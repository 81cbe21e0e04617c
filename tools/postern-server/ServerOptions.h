#pragma once
// Command-line options of postern-server (usage in docs/tools.md).
#include <string>
#include <vector>

namespace postern::server {

// Ways to misbehave on purpose, for the tests of a client against a hostile server.
enum class Misbehaviour { None, Garbage, Oversize, Truncate, Reset, Dribble, UnknownType };

struct ListenAddress {
    std::string host;
    unsigned port = 0;  // 0: any free port (printed on standard output)
    bool plain = false; // --plain-listen: never TLS, even with a certificate
};

struct ServerOptions {
    std::vector<ListenAddress> listen;
    unsigned helloResult = 1;
    unsigned keyLength = 32;
    unsigned delayMs = 0;
    long closeAfter = -1; // frames received before closing without an answer; -1 never
    bool extras = false;  // send types 2 and 106 before the key
    Misbehaviour misbehave = Misbehaviour::None;
    // The session side (docs/server.md).
    std::string accountsPath;
    std::vector<std::string> pushPaths;
    std::string scenarioPath;
    unsigned badPasswordStatus = 1;
    bool quiet = false; // no per-frame log lines
    // Connections that are read but never answered: every one, or the first muteFirst accepted.
    bool mute = false;
    long muteFirst = 0;
    // A client that sends nothing for this long is cut off; a worker with no client for this long
    // ends.
    unsigned idleTimeoutSeconds = 60;
    // With both, every --listen address speaks TLS (the --plain-listen ones stay plain).
    std::string tlsCertificate; // PEM chain, the server's own certificate first
    std::string tlsKey;
    // The newest TLS version offered, 10-13 for 1.0-1.3; below 12 the older versions are offered
    // too, for tests of clients that must refuse them.
    unsigned tlsMaxVersion = 13;
    // Clients served at once; a connection beyond them is closed at once (one log line).
    long maxClients = 256;
};

// Parses the arguments; false with a message in error for anything unknown or malformed.
bool ParseServerOptions(int argc, char** argv, ServerOptions& options, std::string& error);
const char* UsageText();

} // namespace postern::server
