#pragma once
// The computer's own name and its first IPv4 address.
#include <cstdint>
#include <string>

namespace postern::platform {

// The host name (at most 99 bytes), empty when it cannot be read.
std::string GetHostName();

// The first IPv4 address the host name resolves to, in network byte order (its four bytes in memory
// are the address's four parts in order); false when the name cannot be resolved.
bool GetHostIPv4(const std::string& hostName, uint32_t& address);

// The kernel's release text (for example "6.1.0-18-amd64"), empty when unknown.
std::string GetKernelRelease();

} // namespace postern::platform
