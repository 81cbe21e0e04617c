/*
 * Checks the system-information readers against fakes and against the real machine: serial text
 * from an identify block, the processor walk that reads CPU numbers through a ProcessorAccess,
 * disk serials from a /sys and /dev tree, and the network adapter list compared with the kernel's
 * own. The fakes record what the code under test asks of them (pins, restores, reads), so the
 * tests can check the order of calls and that the thread's affinity is given back. FakeDisks
 * builds its tree under a TempDir and passes the two roots in DiskPlaces, so no real device is
 * opened.
 */
#include "platform/os/SystemInfo.h"

#include "common/SysfsAdapters.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace postern::platform;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Puts serial text into an identify block the way a drive sends it: two characters per word, the
// first in the high byte.
IdentifyBlock BlockWithSerial(const std::string& serial20) {
    // Zero-initialised, so every byte after the serial stays zero, which is where
    // IdentifySerialText stops.
    IdentifyBlock block{};
    // Serial bytes start at byte 20 (word 10), and i ^ 1 swaps each pair. For "ABC": A goes to
    // byte 21 (high byte of word 10), B to byte 20, C to byte 23, and byte 22 stays zero, ending
    // the text.
    for (size_t i = 0; i < serial20.size() && i < 20; ++i)
        block[20 + (i ^ 1)] = static_cast<uint8_t>(serial20[i]);
    return block;
}

TEST(IdentifySerial, ReadsHighByteFirstAndStopsAtZero) {
    EXPECT_EQ(IdentifySerialText(BlockWithSerial("   WD-12345 67890ABC")), "   WD-12345 67890ABC");
    EXPECT_EQ(IdentifySerialText(BlockWithSerial("ABC")), "ABC");
    // Built by hand, without the helper: byte 21, the high byte, is read first, so the result is
    // "AB".
    IdentifyBlock raw{};
    raw[20] = 'B'; // low byte of word 10 is the second character
    raw[21] = 'A';
    EXPECT_EQ(IdentifySerialText(raw), "AB");
}

// Records every pin in pins and counts restores. current holds the pinned processor, or -1 when no
// processor is pinned.
class FakeProcessors : public ProcessorAccess {
public:
    int count = 1;
    std::vector<bool> processMask, systemMask;
    std::vector<ProcessorReading> perProcessor; // indexed by processor
    std::vector<int> pins;
    int restores = 0;
    int current = -1;

    int ProcessorCount() override { return count; }
    bool GetAffinityMasks(std::vector<bool>& p, std::vector<bool>& s) override {
        p = processMask;
        s = systemMask;
        return true;
    }
    bool PinThread(int processor) override {
        pins.push_back(processor);
        current = processor;
        return true;
    }
    void RestoreThread(const std::vector<bool>&) override {
        ++restores;
        current = -1;
    }
    // Answers with the pinned processor's reading, or with processor 0's when nothing is pinned. A
    // read taken after RestoreThread therefore looks like processor 0's.
    ProcessorReading Read() override {
        return current >= 0 ? perProcessor[static_cast<size_t>(current)] : perProcessor[0];
    }
};

// Sets only the fields the walk compares. leaf0.ebx is made nonzero so the result can be told from
// an empty reading.
ProcessorReading Reading(uint32_t flags, uint32_t signature, uint32_t leaf3edx, uint32_t leaf3ecx) {
    ProcessorReading r;
    r.leaf0.ebx = 0x756E6547; // marks the reading as taken
    r.leaf1.edx = flags;
    r.leaf1.eax = signature;
    r.leaf3.edx = leaf3edx;
    r.leaf3.ecx = leaf3ecx;
    return r;
}

// With one processor there is nothing to walk, so no pin or restore happens and the unpinned read
// is returned.
TEST(ProcessorWalk, OneProcessorIsReadWithoutPinning) {
    FakeProcessors fake;
    fake.count = 1;
    fake.perProcessor = {Reading(7, 8, 0, 0)};
    ProcessorReading r = ReadProcessorNumbers(fake);
    EXPECT_TRUE(fake.pins.empty());
    EXPECT_EQ(fake.restores, 0);
    EXPECT_EQ(r.leaf1.edx, 7u);
}

// The process may run only on processor 0 while the system has two, so no pinning is tried and the
// result is processor 0's (edx 1).
TEST(ProcessorWalk, RestrictedProcessIsReadWithoutPinning) {
    FakeProcessors fake;
    fake.count = 2;
    fake.processMask = {true, false};
    fake.systemMask = {true, true};
    fake.perProcessor = {Reading(1, 2, 0, 0), Reading(9, 9, 9, 9)};
    ProcessorReading r = ReadProcessorNumbers(fake);
    EXPECT_TRUE(fake.pins.empty());
    EXPECT_EQ(r.leaf1.edx, 1u);
}

TEST(ProcessorWalk, PinsEveryProcessorKeepsTheHighestAndRestores) {
    struct Case {
        std::vector<ProcessorReading> readings;
        int expectedIndex; // -1: nothing kept, so the unpinned reading
    };
    // Case 1: ecx grows 1, 2, 3 with the rest equal, so index 2 is kept. Case 2: processor 1 has
    // the larger ecx but a smaller edx (4 < 5), so index 0 stays. Case 3: ecx is equal, not
    // larger, so index 0 stays. Case 4: ecx is 0 everywhere, so nothing is kept.
    const Case cases[] = {
        // leaf-3 ecx must grow strictly, the other three must not shrink
        {{Reading(5, 5, 5, 1), Reading(5, 5, 5, 2), Reading(5, 5, 5, 3)}, 2},
        {{Reading(5, 5, 5, 1), Reading(4, 5, 5, 9)}, 0},
        {{Reading(5, 5, 5, 1), Reading(5, 5, 5, 1)}, 0},
        {{Reading(5, 5, 5, 0), Reading(6, 6, 6, 0)}, -1}, // every current processor
    };
    // Every processor is allowed to both the process and the system, so the walk must pin each one
    // once and restore once.
    for (const Case& c : cases) {
        FakeProcessors fake;
        fake.count = static_cast<int>(c.readings.size());
        fake.processMask.assign(c.readings.size(), true);
        fake.systemMask = fake.processMask;
        fake.perProcessor = c.readings;
        ProcessorReading r = ReadProcessorNumbers(fake);
        EXPECT_EQ(fake.pins.size(), c.readings.size());
        EXPECT_EQ(fake.restores, 1);
        // When nothing is kept, the result must come from a read made after current went back to
        // -1, which the fake answers with processor 0's reading.
        if (c.expectedIndex < 0) {
            EXPECT_EQ(fake.current, -1) << "read after the affinity was restored";
            EXPECT_EQ(r.leaf0.ebx, 0x756E6547u);
            EXPECT_EQ(r.leaf1.edx, c.readings[0].leaf1.edx);
            EXPECT_EQ(r.leaf1.eax, c.readings[0].leaf1.eax);
        } else {
            EXPECT_EQ(r.leaf3.ecx, c.readings[static_cast<size_t>(c.expectedIndex)].leaf3.ecx);
            EXPECT_EQ(r.leaf1.edx, c.readings[static_cast<size_t>(c.expectedIndex)].leaf1.edx);
        }
    }
}

// Runs against the real scheduler. The affinity before and after the walk must be equal, so the
// walk cannot leave the test thread pinned.
TEST(ProcessorWalk, RealMachineRunsAndKeepsAffinity) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    ReadProcessorNumbers();
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
#if defined(__x86_64__)
    // On x86-64 the raw Cpuid call for leaf 0 must succeed and give a nonzero ebx.
    CpuidRegisters leaf0;
    ASSERT_TRUE(Cpuid(0, leaf0));
    EXPECT_NE(leaf0.ebx, 0u); // vendor text
#endif
}

// A fake /sys and /dev: the "devices" are plain files, so both identify requests fail and the serial
// comes from the attributes.
struct FakeDisks {
    TempDir dir;
    DiskPlaces places;
    // Only the roots are made here. AddDisk adds each disk's sysfs directory and a plain file
    // under dev.
    FakeDisks() {
        places.sysRoot = dir / "sys";
        places.devRoot = dir / "dev";
        std::filesystem::create_directories(places.devRoot);
    }
    // The attribute path is relative to the disk's sysfs directory. An empty attribute leaves the
    // disk with no serial source.
    void AddDisk(const std::string& name, const std::string& attribute = "", const std::string& value = "") {
        std::filesystem::create_directories(places.sysRoot + "/block/" + name + "/device");
        WriteFile(places.devRoot + "/" + name, "not a disk");
        if (!attribute.empty())
            WriteFile(places.sysRoot + "/block/" + name + "/" + attribute, value);
    }
};

TEST(DiskSerials, FallsBackToSysfsInDiskOrderSkippingVirtualDevices) {
    FakeDisks fake;
    fake.AddDisk("loop0", "serial", "LOOPSERIAL\n");
    fake.AddDisk("sdb", "device/serial", "  SECOND 22 \n");
    fake.AddDisk("nvme0n1", "device/serial", "NVME-1\n");
    fake.AddDisk("vda", "serial", "VIRT");
    fake.AddDisk("sdc"); // no serial at all
    // The page starts with zero bytes, so the string is built with an explicit length of 11. A
    // C-string constructor would stop at the first zero.
    std::string page("\0\x80\0\x07 S3R 1A", 11);
    fake.AddDisk("sda", "device/vpd_pg80", page);

    // loop0 is left out and the list is sorted by name. sdc has no serial, so five disks give four
    // serials. Whitespace inside and around a serial is removed, as "  SECOND 22 \n" gives
    // "SECOND22".
    EXPECT_EQ(ListDisks(fake.places), (std::vector<std::string>{"nvme0n1", "sda", "sdb", "sdc", "vda"}));
    EXPECT_EQ(GetDiskSerials(16, fake.places),
              (std::vector<std::string>{"NVME-1", "S3R1A", "SECOND22", "VIRT"}));
    // The first argument caps the count: 2 keeps the first two serials in disk order.
    EXPECT_EQ(GetDiskSerials(2, fake.places), (std::vector<std::string>{"NVME-1", "S3R1A"}));
}

TEST(DiskSerials, LongSerialIsCutTo63AndMissingTreeGivesNothing) {
    FakeDisks fake;
    // An 80-character serial must come back as its first 63 characters.
    fake.AddDisk("sda", "device/serial", std::string(80, 'Q'));
    std::vector<std::string> serials = GetDiskSerials(16, fake.places);
    ASSERT_EQ(serials.size(), 1u);
    EXPECT_EQ(serials[0], std::string(63, 'Q'));

    // Both roots point at a path that does not exist: there are no serials, and the identify read
    // reports failure.
    DiskPlaces nowhere{fake.dir / "missing", fake.dir / "missing"};
    EXPECT_TRUE(GetDiskSerials(16, nowhere).empty());
    IdentifyBlock block;
    EXPECT_FALSE(ReadDiskIdentify(fake.dir / "missing/sda", block));
}

// Compared with the kernel's own list under /sys: every interface with its loopback mark and
// address, and the first adapter address is that of the first non-loopback interface by index.
TEST(Adapters, LoopbackIsMarkedAndNeverChosen) {
    // The kernel's view is read from /sys by the test support, so the expected list does not come
    // from the code under test.
    std::vector<testing_support::SysfsAdapter> kernel = testing_support::ReadSysfsAdapters();
    std::vector<std::string> expected, listed;
    for (const auto& k : kernel)
        expected.push_back(k.name + (k.loopback ? " loopback " : " ") + k.address);
    for (const AdapterInfo& a : GetAdapters())
        listed.push_back(a.name + (a.loopback ? " loopback " : " ") + FormatHardwareAddress(a.address));
    EXPECT_EQ(expected, listed);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "lo loopback 000000000000"), expected.end());

    // The expected address is that of the first interface in the kernel's order that is not
    // loopback and has an address.
    std::string first;
    for (const auto& k : kernel)
        if (!k.loopback && !k.address.empty()) {
            first = k.address;
            break;
        }
    EXPECT_EQ(first, FirstAdapterAddress());
    // Each byte becomes two uppercase hex digits, with no separators.
    EXPECT_EQ(FormatHardwareAddress({0x02, 0xFC, 0x00, 0x0A}), "02FC000A");
}

} // namespace
