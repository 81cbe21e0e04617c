#include "accounts/MachineInfo.h"

#include "platform/os/HostAddress.h"
#include "platform/os/Module.h"
#include "platform/store/Registry.h"
#include "session/MachineIdentity.h"

#include <cctype>
#include <cstdio>

namespace postern {

namespace {

constexpr const char* DefaultAdapterText = "000000000000";
// Interfaces without a device driver (bridges, tunnels, virtual pairs, containers) carry this word in
// their description; the identity prefers an adapter of real hardware.
constexpr const char* VirtualAdapterWord = "virtual";
constexpr const char* AdapterMarker = "virtual";
constexpr const char* IpTextFormat = "%u.%u.%u.%u";
constexpr size_t ExecutablePathRoom = 256;

} // namespace

std::string AdapterDescription(const platform::AdapterInfo& adapter) {
    std::string description =
        adapter.name + " " + (adapter.driver.empty() ? VirtualAdapterWord : adapter.driver);
    for (char& c : description)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return description;
}

std::string ChooseAdapterAddress(const std::vector<platform::AdapterInfo>& adapters) {
    std::string text = DefaultAdapterText;
    for (const platform::AdapterInfo& adapter : adapters) {
        // The system the design comes from never listed the loopback interface among its adapters.
        if (adapter.loopback)
            continue;
        text = platform::FormatHardwareAddress(adapter.address);
        if (AdapterDescription(adapter).find(AdapterMarker) == std::string::npos)
            break;
    }
    return text;
}

bool GetAdapterAddress(std::string& text) {
    std::vector<platform::AdapterInfo> adapters = platform::GetAdapters();
    text = ChooseAdapterAddress(adapters);
    for (const platform::AdapterInfo& adapter : adapters)
        if (!adapter.loopback)
            return true;
    return false;
}

bool GetDiskSerial(std::string& text, const std::vector<std::string>& disks, const DiskIdentifyReader& read) {
    text.clear();
    // The first drive present answers or the query ends: a drive whose identify request fails ends it
    // with an empty serial rather than passing on to another drive.
    if (disks.empty())
        return false;
    platform::IdentifyBlock block{};
    if (!read(disks.front(), block))
        return false;
    text = platform::IdentifySerialText(block);
    return true;
}

bool GetDiskSerial(std::string& text) {
    return GetDiskSerial(text, platform::ListDisks(),
                         [](const std::string& disk, platform::IdentifyBlock& block) {
                             return platform::ReadDiskIdentify("/dev/" + disk, block);
                         });
}

void SplitExecutablePath(const std::string& path, MachineInfo& info) {
    info.exePath = path.substr(0, ExecutablePathRoom - 1);
    size_t slash = info.exePath.find_last_of('/');
    info.exeDirectory = slash == std::string::npos ? std::string() : info.exePath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? info.exePath : info.exePath.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    info.exeBaseName = dot == std::string::npos ? name : name.substr(0, dot);
    info.exeExtension = dot == std::string::npos ? std::string() : name.substr(dot);
    info.exeFileName = info.exeBaseName + info.exeExtension;
}

void ParseKernelRelease(const std::string& release, uint16_t& major, uint8_t& minor) {
    unsigned long majorValue = 0, minorValue = 0;
    size_t i = 0;
    for (; i < release.size() && std::isdigit(static_cast<unsigned char>(release[i])); ++i)
        majorValue = std::min(majorValue * 10 + static_cast<unsigned long>(release[i] - '0'), 0xFFFFFFFFul);
    if (i < release.size() && release[i] == '.')
        for (++i; i < release.size() && std::isdigit(static_cast<unsigned char>(release[i])); ++i)
            minorValue =
                std::min(minorValue * 10 + static_cast<unsigned long>(release[i] - '0'), 0xFFFFFFFFul);
    // The record keeps the low bits, as it does for the system's own version numbers.
    major = static_cast<uint16_t>(majorValue & 0xFFFF);
    minor = static_cast<uint8_t>(minorValue & 0xFF);
}

void ConnectMachineRegistry() {
    SetMachineTextReader([](const std::string& keyPath, const std::string& valueName, std::string& text) {
        platform::RegistryKey key;
        if (platform::RegOpenKeyEx(platform::RegistryRoot::LocalMachine, keyPath.c_str(), platform::KEY_READ,
                                   key) != platform::ERROR_SUCCESS)
            return false;
        uint32_t type = 0, size = 0;
        if (platform::RegQueryValueEx(key, valueName.c_str(), &type, nullptr, &size) !=
                platform::ERROR_SUCCESS ||
            type != platform::REG_SZ)
            return false;
        std::string data(size, '\0');
        if (platform::RegQueryValueEx(key, valueName.c_str(), &type, data.data(), &size) !=
            platform::ERROR_SUCCESS)
            return false;
        text.assign(data.c_str()); // up to the terminating NUL
        return true;
    });
}

void GatherMachineInfo(MachineInfo& info, const WorkAreaQuery& workArea) {
    SplitExecutablePath(platform::GetExecutablePath(), info);

    uint32_t address = 0;
    info.ipAddress = platform::GetHostIPv4(platform::GetHostName(), address) ? address : 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info.ipAddress);
    char ipText[16];
    std::snprintf(ipText, sizeof ipText, IpTextFormat, bytes[0], bytes[1], bytes[2], bytes[3]);
    info.ipText = ipText;

    std::string adapter, serial;
    GetAdapterAddress(adapter);
    GetDiskSerial(serial);
    info.identityText = adapter + serial;

    info.platformId = LinuxPlatformId;
    ParseKernelRelease(platform::GetKernelRelease(), info.majorVersion, info.minorVersion);

    // The work area is the display's, which only the application's window layer knows.
    WorkAreaRect area;
    if (workArea && workArea(area))
        info.workArea = area;

    // The login message built later reads its processor value from this machine's registry.
    ConnectMachineRegistry();
}

} // namespace postern
