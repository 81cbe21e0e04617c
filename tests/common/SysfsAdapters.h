#pragma once
// The machine's network interfaces as the kernel lists them under /sys/class/net, read without the
// code under test: an independent record to compare the adapter enumeration with.
#include <string>
#include <vector>

namespace testing_support {

struct SysfsAdapter {
    std::string name;
    int index = 0;
    bool loopback = false;
    std::string address; // hardware address as upper-case hex digits without separators
};

// In interface index order.
std::vector<SysfsAdapter> ReadSysfsAdapters();

} // namespace testing_support
