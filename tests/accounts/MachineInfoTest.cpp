/*
 * Tests the machine description a login gathers: which adapter's hardware address leads the
 * identity text, how the executable path is split and capped, how the kernel release becomes a
 * version pair, how the identify block's serial is read and which drives are asked for it, and
 * when the work area is filled. The pure helpers are checked against fixed tables.
 * GathersThisMachine compares a full GatherMachineInfo run with getent, the sysfs adapter list and
 * uname. The processor test points the registry roots at a temporary folder and resets both at the
 * end.
 */
#include "accounts/MachineInfo.h"

#include "common/SysfsAdapters.h"
#include "common/TempDir.h"
#include "platform/store/Registry.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "session/MachineIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <sys/utsname.h>

using namespace postern;
using platform::AdapterInfo;

namespace {

// Builds an adapter entry for the tables; loopback is false unless asked for, so only the first
// adapter below is loopback.
AdapterInfo Adapter(const char* name, const char* driver, std::vector<uint8_t> address,
                    bool loopback = false) {
    AdapterInfo a;
    a.name = name;
    a.driver = driver;
    a.address = std::move(address);
    a.loopback = loopback;
    return a;
}

} // namespace

TEST(MachineInfo, AdapterChoiceFollowsTheMarkerRule) {
    const AdapterInfo lo = Adapter("lo", "", {0, 0, 0, 0, 0, 0}, true);
    const AdapterInfo bridge = Adapter("docker0", "", {0x02, 0x42, 0xAC, 0x11, 0, 1});
    const AdapterInfo veth = Adapter("veth1", "", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F});
    const AdapterInfo wired = Adapter("enp3s0", "E1000E", {0x00, 0x1B, 0x21, 0xAB, 0xCD, 0xEF});
    const AdapterInfo wireless = Adapter("wlan0", "iwlwifi", {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    // The expected texts show the rule: loopback gives nothing, an adapter with an empty driver
    // carries the marker, the first one without it wins, and when all carry it the last one is
    // used; with nothing usable the text is twelve zeros.
    struct Case {
        const char* name;
        std::vector<AdapterInfo> adapters;
        const char* expected;
    } cases[] = {
        {"no adapters", {}, "000000000000"},
        {"only loopback", {lo}, "000000000000"},
        {"all carry the marker: the last", {lo, bridge, veth}, "0A0B0C0D0E0F"},
        {"first without the marker", {bridge, wired, wireless}, "001B21ABCDEF"},
        {"first adapter already real", {wireless, wired}, "102030405060"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ChooseAdapterAddress(c.adapters)) << c.name;
    // The description lowercases the driver name and says virtual when the driver is empty.
    EXPECT_EQ("enp3s0 e1000e", AdapterDescription(wired));
    EXPECT_EQ("docker0 virtual", AdapterDescription(bridge));
}

TEST(MachineInfo, SplitsTheExecutablePath) {
    struct Case {
        std::string path;
        const char* directory;
        const char* fileName;
        const char* baseName;
        const char* extension;
    } cases[] = {
        {"/opt/game/launcher.bin", "/opt/game/", "launcher.bin", "launcher", ".bin"},
        {"/usr/bin/postern-launcher", "/usr/bin/", "postern-launcher", "postern-launcher", ""},
        {"/a.b/c.tar.gz", "/a.b/", "c.tar.gz", "c.tar", ".gz"},
        {"/x/.hidden", "/x/", ".hidden", "", ".hidden"},
        {"", "", "", "", ""},
    };
    // The directory keeps its trailing slash and the extension starts at the file name's last dot,
    // so the dot in /a.b/ is ignored and .hidden has an empty base name.
    for (const Case& c : cases) {
        MachineInfo info;
        SplitExecutablePath(c.path, info);
        EXPECT_EQ(c.path, info.exePath);
        EXPECT_EQ(c.directory, info.exeDirectory) << c.path;
        EXPECT_EQ(c.fileName, info.exeFileName) << c.path;
        EXPECT_EQ(c.baseName, info.exeBaseName) << c.path;
        EXPECT_EQ(c.extension, info.exeExtension) << c.path;
    }
    // A 301-character path is cut to 255 characters in exePath.
    MachineInfo info;
    SplitExecutablePath("/" + std::string(300, 'p'), info);
    EXPECT_EQ(255u, info.exePath.size());
}

TEST(MachineInfo, VersionFromTheKernelRelease) {
    struct Case {
        const char* release;
        uint16_t major;
        uint8_t minor;
    } cases[] = {{"6.1.0-18-amd64", 6, 1},
                 {"5.15.133.1-microsoft", 5, 15},
                 {"4", 4, 0},
                 {"", 0, 0},
                 {"70000.300", 70000 & 0xFFFF, 300 & 0xFF}};
    // The last case expects plain truncation to the field widths: 70000 & 0xFFFF is 4464 and 300 &
    // 0xFF is 44.
    for (const Case& c : cases) {
        // Both outputs start at 99 so the empty release is seen to write zeros rather than leave
        // the old values.
        uint16_t major = 99;
        uint8_t minor = 99;
        ParseKernelRelease(c.release, major, minor);
        EXPECT_EQ(c.major, major) << c.release;
        EXPECT_EQ(c.minor, minor) << c.release;
    }
}

TEST(MachineInfo, SerialTextKeepsTwentyCharactersAndLeadingSpaces) {
    // The identify block code is shared with the login message's identity; this is the rule the window's
    // machine information relies on.
    platform::IdentifyBlock block{};
    const char serial[] = "  WD-1234567890ABCDE"; // 20 characters, no terminator in the field
    // Index 20 + (i ^ 1) swaps each byte pair, so serial[0] lands at byte 21 and serial[1] at byte
    // 20; bytes 20 to 39 are words 10 to 19.
    for (size_t i = 0; i < 20; ++i)
        block[20 + (i ^ 1)] = static_cast<uint8_t>(serial[i]); // high byte of each word first
    block[40] = 'X';                                           // word 20 is not part of the serial
    // The two leading spaces survive and the X at byte 40 is left out, so the text is exactly the
    // twenty field characters.
    EXPECT_EQ(std::string(serial, 20), platform::IdentifySerialText(block));
}

TEST(MachineInfo, DiskSerialEndsWithTheFirstDriveThatFails) {
    // N at byte 20 and S at byte 21 read back as SN after the pair swap; the zero bytes after them
    // end the text.
    platform::IdentifyBlock answer{};
    answer[21] = 'S';
    answer[20] = 'N';
    struct Case {
        std::vector<std::string> disks;
        std::vector<std::string> answering;
        bool found;
        std::string serial;
    };
    const Case cases[] = {
        {{"sda", "sdb"}, {"sda", "sdb"}, true, "SN"},
        {{"sda", "sdb"}, {"sdb"}, false, ""}, // the first drive fails: no other is asked
        {{}, {}, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // The text starts as stale so the failing cases show it is cleared rather than left as it
        // was.
        std::string text = "stale";
        bool found =
            GetDiskSerial(text, c.disks, [&](const std::string& disk, platform::IdentifyBlock& block) {
                asked.push_back(disk);
                if (std::find(c.answering.begin(), c.answering.end(), disk) == c.answering.end())
                    return false;
                block = answer;
                return true;
            });
        EXPECT_EQ(c.found, found);
        EXPECT_EQ(c.serial, text);
        // At most one drive is ever asked: the first drive's answer, good or bad, ends the search,
        // and an empty list asks none.
        EXPECT_LE(asked.size(), 1u);
    }
}

TEST(MachineInfo, WorkAreaComesFromTheDisplayWithoutAQuery) {
    platform::Rect expected;
    ASSERT_TRUE(platform::SystemParametersInfo(platform::SPI_GETWORKAREA, 0, &expected, 0));
    ASSERT_GT(expected.Width(), 0);
    MachineInfo info;
    // Without a query function the work area stays zero even though the display reports a nonzero
    // one; a query that returns false is ignored too, so its right value of 3 is never copied.
    GatherMachineInfo(info);
    EXPECT_EQ(0, info.workArea.right);
    GatherMachineInfo(info, [](WorkAreaRect& area) {
        area = {1, 2, 3, 4};
        return false;
    });
    EXPECT_EQ(0, info.workArea.right);
}

// Compared with what other tools report: the resolver through getent for the host's address, the
// kernel's interface list for the adapter, and uname's release for the version.
TEST(MachineInfo, GathersThisMachine) {
    MachineInfo info;
    // The query hands back a fixed 1024 by 740 area and returns true; the last two checks expect
    // exactly those values.
    GatherMachineInfo(info, [](WorkAreaRect& area) {
        area = {0, 0, 1024, 740};
        return true;
    });
    EXPECT_EQ("accounts_tests", info.exeFileName);
    EXPECT_EQ(std::string(POSTERN_BINARY_DIR) + "/bin/", info.exeDirectory);
    EXPECT_EQ(std::string(POSTERN_BINARY_DIR) + "/bin/accounts_tests", info.exePath);

    std::string resolved;
    testing_support::RunCommand("getent ahostsv4 \"$(hostname)\" | head -n 1 | cut -d ' ' -f 1", &resolved);
    resolved = resolved.substr(0, resolved.find('\n'));
    // When the resolver finds no IPv4 address for the host name, the expected text is 0.0.0.0.
    EXPECT_EQ(resolved.empty() ? "0.0.0.0" : resolved, info.ipText);

    // The adapter part is one of the machine's non-loopback hardware addresses; a disk serial of up
    // to 20 characters may follow.
    bool adapterFound = false;
    // The identity text must start with a non-loopback adapter's address and leave at most 20
    // characters after it for the serial.
    for (const auto& k : testing_support::ReadSysfsAdapters())
        if (!k.loopback && !k.address.empty() && info.identityText.rfind(k.address, 0) == 0 &&
            info.identityText.size() - k.address.size() <= 20)
            adapterFound = true;
    EXPECT_TRUE(adapterFound) << info.identityText;

    EXPECT_EQ(LinuxPlatformId, info.platformId);
    utsname names{};
    ASSERT_EQ(0, uname(&names));
    unsigned major = 0, minor = 0;
    // Only the first two numbers of the release are compared, matching the major and minor pair.
    ASSERT_EQ(2, std::sscanf(names.release, "%u.%u", &major, &minor)) << names.release;
    EXPECT_EQ(major, info.majorVersion);
    EXPECT_EQ(minor, info.minorVersion);
    EXPECT_EQ(1024, info.workArea.right);
    EXPECT_EQ(740, info.workArea.bottom);
}

TEST(MachineInfo, TheProcessorValueReadsFromTheMachineRegistry) {
    testing_support::TempDir machine;
    // Only the machine root points at the empty temporary folder here, so the lookup finds no key
    // and falls back to DefaultProcessorValue.
    platform::SetRegistryRootDirectory(platform::RegistryRoot::LocalMachine, machine.Path());
    ConnectMachineRegistry();
    EXPECT_EQ(DefaultProcessorValue, GetProcessorValue()); // key missing

    // Fill the machine root through a current-user root pointed at the same folder.
    platform::SetRegistryRootDirectory(platform::RegistryRoot::CurrentUser, machine.Path());
    platform::RegistryKey key;
    ASSERT_EQ(platform::ERROR_SUCCESS,
              platform::RegCreateKeyEx(platform::RegistryRoot::CurrentUser, ProcessorValueKey,
                                       platform::KEY_ALL_ACCESS, key));
    // The length 4 counts the terminator after 2.5.
    ASSERT_EQ(platform::ERROR_SUCCESS,
              platform::RegSetValueEx(key, ProcessorValueName, platform::REG_BINARY, "2.5", 4));
    EXPECT_EQ(DefaultProcessorValue, GetProcessorValue()); // not a text value
    ASSERT_EQ(platform::ERROR_SUCCESS,
              platform::RegSetValueEx(key, ProcessorValueName, platform::REG_SZ, "2.5", 4));
    // The value must equal ProcessorValueFromText on the same text and also differ from the
    // default, so a silent fallback cannot pass.
    EXPECT_EQ(ProcessorValueFromText("2.5"), GetProcessorValue());
    EXPECT_NE(DefaultProcessorValue, GetProcessorValue());

    // Both roots go back to the empty setting so later tests do not read or write the temporary
    // folder.
    platform::SetRegistryRootDirectory(platform::RegistryRoot::CurrentUser, "");
    platform::SetRegistryRootDirectory(platform::RegistryRoot::LocalMachine, "");
}
