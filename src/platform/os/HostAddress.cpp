/*
 * Wraps gethostname, getaddrinfo and uname, turning each failure into an empty string or false.
 */
#include "platform/os/HostAddress.h"

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace postern::platform {

std::string GetHostName() {
    char name[100] = {};
    // One byte is held back in a zeroed buffer, so the name stays terminated even if a truncated
    // name is written without a terminator.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

bool GetHostIPv4(const std::string& hostName, uint32_t& address) {
    // The address is cleared first so that it reads 0 on every false return.
    address = 0;
    if (hostName.empty())
        return false;
    addrinfo hints{};
    // Only AF_INET results are asked for, with one socket type so each address is not listed once
    // per protocol; the loop still checks the family of each entry.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            // Copies sin_addr's four bytes unchanged, keeping network byte order.
            std::memcpy(&address, &in->sin_addr, sizeof address);
            ok = true;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

std::string GetKernelRelease() {
    utsname names{};
    if (uname(&names) != 0)
        return {};
    return names.release;
}

} // namespace postern::platform
