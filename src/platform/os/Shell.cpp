/*
 * Accepts only http or https addresses that have something after the scheme and contain no control
 * characters. It hands the address as the single argument to xdg-open, found along PATH, and reaps
 * the child on a detached thread so it does not stay a zombie.
 */
#include "platform/os/Shell.h"

#include <cctype>
#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace postern::platform {

namespace {

constexpr const char* Opener = "xdg-open";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

bool IsOpenableWebAddress(std::string_view address) {
    std::string_view rest;
    if (StartsWithNoCase(address, "http://"))
        rest = address.substr(7);
    else if (StartsWithNoCase(address, "https://"))
        rest = address.substr(8);
    else
        return false;
    if (rest.empty())
        return false;
    // The whole address is scanned, scheme included, so a newline or DEL anywhere refuses it.
    for (char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool OpenWebAddress(std::string_view address) {
    if (!IsOpenableWebAddress(address))
        return false;
    std::string program = Opener;
    std::string argument(address);
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, Opener, nullptr, nullptr, argv, environ) != 0)
        return false;
    // The opener may run as long as it likes; someone has to collect it when it ends.
    std::thread([pid] {
        int status;
        // waitpid is retried only when a signal interrupts it.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace postern::platform
