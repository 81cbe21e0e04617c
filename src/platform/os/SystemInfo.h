#pragma once
// What the system takes from the machine to identify it: processors, disks and network adapters.
// Shared by the login message's machine identity and the login window's machine information, so both
// see the same disk serial and adapter address.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace postern::platform {

// ---- Processors -------------------------------------------------------------------------------

// Number of processors the system has online (at least 1).
int GetProcessorCount();

struct CpuidRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// The three processor leaves the identity reads. All zero on a build for another architecture.
struct ProcessorReading {
    CpuidRegisters leaf0; // vendor text in ebx, edx, ecx
    CpuidRegisters leaf1; // signature in eax, feature flags in edx
    CpuidRegisters leaf3;
};

// Runs the processor identification instruction for one leaf on the current thread; false (and
// zeros) where there is no such instruction.
bool Cpuid(uint32_t leaf, CpuidRegisters& out);
ProcessorReading ReadProcessorOnce();

// The operations the affinity walk needs, behind an interface so the walk itself can be exercised
// on any machine.
class ProcessorAccess {
public:
    virtual ~ProcessorAccess() = default;
    virtual int ProcessorCount() = 0;
    // The processors the process may run on and the processors the system has, one bit each.
    virtual bool GetAffinityMasks(std::vector<bool>& processMask, std::vector<bool>& systemMask) = 0;
    // Moves the calling thread to one processor, or back to a whole mask.
    virtual bool PinThread(int processor) = 0;
    virtual void RestoreThread(const std::vector<bool>& mask) = 0;
    virtual ProcessorReading Read() = 0;
};

// The real processors, through sched_getaffinity / sched_setaffinity of the calling thread.
ProcessorAccess& SystemProcessors();

// Reads every processor the process may run on and keeps the "highest" reading: one whose leaf-1
// feature flags, leaf-1 signature and leaf-3 edx are each at least the kept ones and whose leaf-3 ecx
// is greater. With one processor, or when the process may not use every processor, or when the walk
// keeps no reading (leaf-3 ecx is zero everywhere), one reading on the current thread is taken
// without pinning. The thread's affinity is restored afterwards.
ProcessorReading ReadProcessorNumbers(ProcessorAccess& access = SystemProcessors());

// ---- Disks ------------------------------------------------------------------------------------

// An identify block as a drive sends it: 256 16-bit words, little-endian.
using IdentifyBlock = std::array<uint8_t, 512>;

// The 20 serial characters of an identify block (words 10 to 19, the high byte of each word
// first), exactly as the drive wrote them, ending early at a zero byte.
std::string IdentifySerialText(const IdentifyBlock& block);

// Where disks are found; the defaults are the real system, tests point them at a fixture.
struct DiskPlaces {
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
};

// Names of the whole disks (sda, nvme0n1, vda, …) in sorted order; partitions, loop, RAM, mapper,
// RAID and optical devices are left out.
std::vector<std::string> ListDisks(const DiskPlaces& places = {});

// Identify data of one disk: the ATA identify ioctl first, then an ATA IDENTIFY DEVICE through SCSI
// generic pass-through. False when the device cannot be opened (no permission, no device) or
// answers neither.
bool ReadDiskIdentify(const std::string& devicePath, IdentifyBlock& block);

// Serial numbers of the disks, at most maxCount, each at most 63 characters with every space
// removed. Methods run in order, each only when the previous one found nothing: the identify ioctl of
// every disk, the pass-through identify of every disk, then the serial the kernel exposes under /sys.
std::vector<std::string> GetDiskSerials(size_t maxCount = 16, const DiskPlaces& places = {});

// The serial the kernel exposes for one disk under /sys (NVMe and virtio attributes, the SCSI unit
// serial page), spaces removed; empty when there is none.
std::string SysfsDiskSerial(const std::string& disk, const DiskPlaces& places = {});

// ---- Network adapters ---------------------------------------------------------------------------

struct AdapterInfo {
    std::string name;             // interface name (eth0)
    std::string driver;           // kernel driver bound to its device, empty for virtual interfaces
    std::vector<uint8_t> address; // hardware address bytes
    bool loopback = false;
};

// Every interface with a link-level address, in the order the system lists them.
std::vector<AdapterInfo> GetAdapters();

// Hardware address bytes as upper-case hexadecimal, two digits per byte.
std::string FormatHardwareAddress(const std::vector<uint8_t>& address);

// The first non-loopback adapter with a non-empty address, formatted as above; empty when there is
// none.
std::string FirstAdapterAddress();

} // namespace postern::platform
