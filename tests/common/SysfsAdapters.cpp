/*
 * Lists interfaces by reading the ifindex, flags, addr_len and address files of each
 * /sys/class/net entry, then sorts them by index.
 */
#include "common/SysfsAdapters.h"

#include "common/TempDir.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace testing_support {

namespace {

std::string FirstLine(const std::string& path) {
    std::string text = ReadFile(path);
    return text.substr(0, text.find('\n'));
}

} // namespace

std::vector<SysfsAdapter> ReadSysfsAdapters() {
    constexpr unsigned long LoopbackFlag = 0x8; // IFF_LOOPBACK
    std::vector<SysfsAdapter> adapters;
    std::error_code error;
    // With the error_code overload, an unreadable /sys/class/net gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
        const std::string folder = entry.path().string();
        SysfsAdapter adapter;
        adapter.name = entry.path().filename().string();
        adapter.index = std::stoi(FirstLine(folder + "/ifindex"));
        // flags holds hex text; for example, "0x9" has bit 0x8 set, which marks loopback.
        adapter.loopback = (std::stoul(FirstLine(folder + "/flags"), nullptr, 16) & LoopbackFlag) != 0;
        // addr_len counts bytes, so at most twice as many hex digits are kept; "aa:bb:cc:dd:ee:ff"
        // with addr_len 6 gives "AABBCCDDEEFF".
        const size_t length = std::stoul(FirstLine(folder + "/addr_len"));
        for (char c : FirstLine(folder + "/address"))
            if (c != ':' && adapter.address.size() < 2 * length)
                adapter.address += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        adapters.push_back(adapter);
    }
    std::sort(adapters.begin(), adapters.end(),
              [](const SysfsAdapter& a, const SysfsAdapter& b) { return a.index < b.index; });
    return adapters;
}

} // namespace testing_support
