/*
 * Gathers the hardware values a machine identity is built from: processor identification leaves,
 * whole-disk serial numbers and network hardware addresses. ReadProcessorNumbers works only
 * through ProcessorAccess, pinning the calling thread to each allowed processor in turn, reading
 * CPUID there and restoring the mask at the end. Disk serials come from three methods run over the
 * sorted disk list, and the first method that yields any serial is the only one used. Adapters
 * come from the packet-family entries of getifaddrs, each with the driver name taken from its
 * sysfs symlink.
 */
#include "platform/os/SystemInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ifaddrs.h>
#include <linux/hdreg.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define POSTERN_HAVE_CPUID 1
#endif

namespace postern::platform {

// ---- Processors -------------------------------------------------------------------------------

int GetProcessorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, so the count is clamped to 1 and callers always see at least
    // one processor.
    return count > 0 ? static_cast<int>(count) : 1;
}

bool Cpuid(uint32_t leaf, CpuidRegisters& out) {
    // Cleared first, so a refused leaf or a build for another architecture leaves all four
    // registers zero.
    out = {};
#ifdef POSTERN_HAVE_CPUID
    // __get_cpuid refuses leaves above the maximum the processor reports, which leaves them zero
    // rather than returning whatever the highest leaf holds.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(leaf, &a, &b, &c, &d))
        return false;
    out = {a, b, c, d};
    return true;
#else
    (void)leaf;
    return false;
#endif
}

ProcessorReading ReadProcessorOnce() {
    ProcessorReading reading;
    // Results are ignored: a leaf the processor does not offer stays all zero in the reading.
    Cpuid(0, reading.leaf0);
    Cpuid(1, reading.leaf1);
    Cpuid(3, reading.leaf3);
    return reading;
}

namespace {

// Parses a CPU list such as "0-3,6" into a bit vector.
std::vector<bool> ParseCpuList(const std::string& text) {
    std::vector<bool> mask;
    size_t pos = 0;
    // Stops at the first malformed or out-of-range item and keeps what was set before it. For
    // example, "0-3,6" sets bits 0 to 3 and 6 in a vector of size 7.
    while (pos < text.size()) {
        char* end = nullptr;
        unsigned long first = std::strtoul(text.c_str() + pos, &end, 10);
        // No digits at this position, so there is nothing more to parse.
        if (end == text.c_str() + pos)
            break;
        unsigned long last = first;
        pos = static_cast<size_t>(end - text.c_str());
        if (pos < text.size() && text[pos] == '-') {
            ++pos;
            last = std::strtoul(text.c_str() + pos, &end, 10);
            pos = static_cast<size_t>(end - text.c_str());
        }
        // A range reaching CPU_SETSIZE or a reversed one such as "5-2" ends the parse, and earlier
        // items stay set.
        if (last >= CPU_SETSIZE || first > last)
            break;
        if (mask.size() <= last)
            mask.resize(last + 1, false);
        for (unsigned long cpu = first; cpu <= last; ++cpu)
            mask[cpu] = true;
        // Items must be separated by commas; any other character, or the end of the text, stops
        // the loop.
        if (pos < text.size() && text[pos] == ',')
            ++pos;
        else
            break;
    }
    return mask;
}

class LinuxProcessors final : public ProcessorAccess {
public:
    int ProcessorCount() override { return GetProcessorCount(); }

    bool GetAffinityMasks(std::vector<bool>& processMask, std::vector<bool>& systemMask) override {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) != 0)
            return false;
        // One entry per possible processor, CPU_SETSIZE in all; pid 0 asks for the calling
        // thread's mask.
        processMask.assign(CPU_SETSIZE, false);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            processMask[cpu] = CPU_ISSET(cpu, &set);

        std::ifstream online("/sys/devices/system/cpu/online");
        std::string text;
        std::getline(online, text);
        systemMask = ParseCpuList(text);
        // An unreadable or unparsable online file falls back to treating processors 0 to count-1
        // as online.
        if (systemMask.empty())
            systemMask.assign(static_cast<size_t>(GetProcessorCount()), true);
        // Padded to CPU_SETSIZE, the same length as the process mask, before the two are compared.
        systemMask.resize(CPU_SETSIZE, false);
        return true;
    }

    bool PinThread(int processor) override {
        cpu_set_t set;
        CPU_ZERO(&set);
        // pid 0 moves only the calling thread onto this one processor.
        CPU_SET(processor, &set);
        if (sched_setaffinity(0, sizeof(set), &set) != 0)
            return false;
        // Let the scheduler move us before the reading is taken.
        sched_yield();
        return true;
    }

    void RestoreThread(const std::vector<bool>& mask) override {
        cpu_set_t set;
        CPU_ZERO(&set);
        // Bits past CPU_SETSIZE in the mask are dropped.
        for (size_t cpu = 0; cpu < mask.size() && cpu < CPU_SETSIZE; ++cpu)
            if (mask[cpu])
                CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof(set), &set);
    }

    ProcessorReading Read() override { return ReadProcessorOnce(); }
};

bool IsHigherReading(const ProcessorReading& candidate, const ProcessorReading& kept) {
    // Every field must be at least the kept one and leaf-3 ecx strictly greater. A reading equal
    // to the kept one therefore never replaces it, so among equal readings the lowest-numbered
    // processor's wins.
    return candidate.leaf1.edx >= kept.leaf1.edx && candidate.leaf1.eax >= kept.leaf1.eax &&
           candidate.leaf3.edx >= kept.leaf3.edx && candidate.leaf3.ecx > kept.leaf3.ecx;
}

} // namespace

ProcessorAccess& SystemProcessors() {
    // One instance for the whole process, built on first use.
    static LinuxProcessors processors;
    return processors;
}

ProcessorReading ReadProcessorNumbers(ProcessorAccess& access) {
    // With one processor there is nothing to walk.
    if (access.ProcessorCount() <= 1)
        return access.Read();
    std::vector<bool> processMask, systemMask;
    if (!access.GetAffinityMasks(processMask, systemMask))
        return access.Read();
    // Both masks are padded to the same width so the inequality compares bits rather than lengths.
    size_t width = std::max(processMask.size(), systemMask.size());
    processMask.resize(width, false);
    systemMask.resize(width, false);
    // Any processor the system has but the process may not use leads to one unpinned reading
    // instead of the walk.
    if (processMask != systemMask)
        return access.Read();

    // The kept reading starts empty, so processors whose leaf-3 ecx is zero (every current one: leaf
    // 3 is reserved) never replace it. A walk that keeps nothing gives the unpinned reading, as a
    // single processor does, rather than zeros that make every machine look alike.
    ProcessorReading kept;
    bool keptAny = false;
    for (size_t cpu = 0; cpu < processMask.size(); ++cpu) {
        // Processors outside the mask, or ones the thread cannot be pinned to, are skipped.
        if (!processMask[cpu] || !access.PinThread(static_cast<int>(cpu)))
            continue;
        ProcessorReading reading = access.Read();
        if (IsHigherReading(reading, kept)) {
            kept = reading;
            keptAny = true;
        }
    }
    // The thread is put back on the full mask it started with before the fallback reading is
    // taken.
    access.RestoreThread(processMask);
    return keptAny ? kept : access.Read();
}

// ---- Disks ------------------------------------------------------------------------------------

std::string IdentifySerialText(const IdentifyBlock& block) {
    std::string serial;
    // Reads words 10 to 19, twenty bytes in all, taking the byte at offset 1 of each word before
    // the one at offset 0. For example, bytes 'B','A' at offsets 20 and 21 give "AB".
    for (size_t word = 10; word < 20; ++word) {
        for (size_t half : {size_t{1}, size_t{0}}) {
            char c = static_cast<char>(block[word * 2 + half]);
            // A zero byte ends the text, and any bytes after it are ignored.
            if (c == '\0')
                return serial;
            serial += c;
        }
    }
    return serial;
}

namespace {

// Serials longer than this are cut to this length when listed.
constexpr size_t SerialListItemMax = 63;

// Owns a descriptor and closes it when it goes out of scope; a negative value from a failed open
// is never closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

bool IsAllZero(const IdentifyBlock& block) {
    // An all-zero block counts as no answer from the drive.
    return std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; });
}

// The ATA identify ioctl hands the strings back already in reading order; turn the serial words
// back into the drive's order so one decoder serves both methods.
bool IdentifyByIoctl(int fd, IdentifyBlock& block) {
    // Cleared first so a failed call leaves nothing from an earlier drive in the block.
    block.fill(0);
    if (ioctl(fd, HDIO_GET_IDENTITY, block.data()) != 0 || IsAllZero(block))
        return false;
    for (size_t word = 10; word < 20; ++word)
        std::swap(block[word * 2], block[word * 2 + 1]);
    return true;
}

bool IdentifyByPassThrough(int fd, IdentifyBlock& block) {
    // The block is the transfer buffer, and its 512 bytes are the one sector the command asks for.
    block.fill(0);
    unsigned char cdb[16] = {};
    cdb[0] = 0x85;   // ATA PASS-THROUGH (16)
    cdb[1] = 4 << 1; // protocol: PIO data-in
    cdb[2] = 0x0E;   // data from the device, length in sectors, given in the sector count
    cdb[6] = 1;      // one sector
    cdb[14] = 0xEC;  // IDENTIFY DEVICE
    unsigned char sense[32] = {};
    sg_io_hdr_t request{};
    request.interface_id = 'S';
    request.cmdp = cdb;
    request.cmd_len = sizeof(cdb);
    request.dxfer_direction = SG_DXFER_FROM_DEV;
    request.dxferp = block.data();
    request.dxfer_len = static_cast<unsigned>(block.size());
    request.sbp = sense;
    request.mx_sb_len = sizeof(sense);
    // SG_IO takes its timeout in milliseconds, so a drive silent for three seconds fails the
    // request.
    request.timeout = 3000;
    if (ioctl(fd, SG_IO, &request) != 0)
        return false;
    // An ioctl that completes still fails when the device, the host adapter or the driver reports
    // a non-zero status.
    if (request.status != 0 || request.host_status != 0 || request.driver_status != 0)
        return false;
    return !IsAllZero(block);
}

std::string WithoutSpaces(std::string text) {
    // Removes spaces, tabs and newlines everywhere, not only at the ends. For example, "  WD-12
    // 34\n" becomes "WD-1234".
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t'; }),
        text.end());
    return text;
}

void AddSerial(std::vector<std::string>& list, size_t maxCount, std::string serial) {
    serial = WithoutSpaces(std::move(serial));
    // Empty serials are dropped, and once maxCount are listed every later one is ignored.
    if (serial.empty() || list.size() >= maxCount)
        return;
    if (serial.size() > SerialListItemMax)
        serial.resize(SerialListItemMax);
    list.push_back(std::move(serial));
}

bool ReadSmallFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char buffer[512];
    // Reads at most 512 bytes. An empty file still returns true, with an empty string.
    in.read(buffer, sizeof(buffer));
    bytes.assign(buffer, static_cast<size_t>(in.gcount()));
    return true;
}

bool IsWholeDiskName(const std::string& name) {
    // Matched as prefixes, so names such as "md0", "sr0" and "loop3" are skipped. A leading '.'
    // check also drops the "." and ".." entries.
    static const char* const skipped[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"};
    for (const char* prefix : skipped)
        if (name.rfind(prefix, 0) == 0)
            return false;
    return !name.empty() && name[0] != '.';
}

} // namespace

std::vector<std::string> ListDisks(const DiskPlaces& places) {
    std::vector<std::string> disks;
    DIR* dir = opendir((places.sysRoot + "/block").c_str());
    if (!dir)
        return disks;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (IsWholeDiskName(name))
            disks.push_back(name);
    }
    closedir(dir);
    // Sorting fixes the order readdir leaves unspecified, so the serial list and its maxCount
    // cut-off repeat from run to run.
    std::sort(disks.begin(), disks.end());
    return disks;
}

bool ReadDiskIdentify(const std::string& devicePath, IdentifyBlock& block) {
    FileDescriptor fd(open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0)
        return false;
    // The pass-through runs only when the ioctl fails or returns all zeros; both methods fill the
    // same block.
    return IdentifyByIoctl(fd.Get(), block) || IdentifyByPassThrough(fd.Get(), block);
}

std::string SysfsDiskSerial(const std::string& disk, const DiskPlaces& places) {
    std::string base = places.sysRoot + "/block/" + disk;
    std::string bytes;
    for (const char* attribute : {"/device/serial", "/serial"}) {
        // The first attribute that reads to a non-empty serial wins, after its text is cut at the
        // first NUL.
        if (ReadSmallFile(base + attribute, bytes)) {
            std::string serial = WithoutSpaces(bytes.substr(0, bytes.find('\0')));
            if (!serial.empty())
                return serial;
        }
    }
    // The SCSI unit serial number page: a four-byte header whose last byte is the page length.
    if (ReadSmallFile(base + "/device/vpd_pg80", bytes) && bytes.size() > 4) {
        // The page's length byte is capped by the bytes actually read. For example, a length byte
        // of 20 in a 14-byte file gives 10 bytes.
        size_t length = std::min<size_t>(static_cast<uint8_t>(bytes[3]), bytes.size() - 4);
        std::string serial = bytes.substr(4, length);
        return WithoutSpaces(serial.substr(0, serial.find('\0')));
    }
    return {};
}

std::vector<std::string> GetDiskSerials(size_t maxCount, const DiskPlaces& places) {
    std::vector<std::string> serials;
    std::vector<std::string> disks = ListDisks(places);

    // Disks whose device node cannot be opened are skipped by both identify passes.
    for (const std::string& disk : disks) {
        FileDescriptor fd(open((places.devRoot + "/" + disk).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        IdentifyBlock block;
        // Only the ioctl method runs in this pass; it covers every disk before the pass-through is
        // tried.
        if (fd.Get() >= 0 && IdentifyByIoctl(fd.Get(), block))
            AddSerial(serials, maxCount, IdentifySerialText(block));
    }
    // Any serial from this pass ends the search, and the later methods never add to it.
    if (!serials.empty())
        return serials;

    for (const std::string& disk : disks) {
        FileDescriptor fd(open((places.devRoot + "/" + disk).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        IdentifyBlock block;
        if (fd.Get() >= 0 && IdentifyByPassThrough(fd.Get(), block))
            AddSerial(serials, maxCount, IdentifySerialText(block));
    }
    if (!serials.empty())
        return serials;

    // Every disk is asked here, and AddSerial drops the empty answers.
    for (const std::string& disk : disks)
        AddSerial(serials, maxCount, SysfsDiskSerial(disk, places));
    return serials;
}

// ---- Network adapters ---------------------------------------------------------------------------

std::vector<AdapterInfo> GetAdapters() {
    std::vector<AdapterInfo> adapters;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return adapters;
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        // getifaddrs gives an entry per address family, and only AF_PACKET entries, which carry
        // the link-level address, become adapters.
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_PACKET || !item->ifa_name)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
        AdapterInfo adapter;
        adapter.name = item->ifa_name;
        adapter.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        // sll_halen is capped at the size of the sll_addr array.
        size_t length = std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
        adapter.address.assign(link->sll_addr, link->sll_addr + length);
        char target[512];
        std::string driverLink = "/sys/class/net/" + adapter.name + "/device/driver";
        // readlink does not NUL-terminate, so the string is built from n. A missing device link,
        // as on virtual interfaces, leaves driver empty.
        ssize_t n = readlink(driverLink.c_str(), target, sizeof(target) - 1);
        if (n > 0) {
            std::string path(target, static_cast<size_t>(n));
            // Keeps the last path component, for example "e1000e" from
            // "../../bus/pci/drivers/e1000e". Without a '/', npos+1 wraps to 0 and the whole
            // target is kept.
            adapter.driver = path.substr(path.find_last_of('/') + 1);
        }
        adapters.push_back(std::move(adapter));
    }
    freeifaddrs(list);
    return adapters;
}

std::string FormatHardwareAddress(const std::vector<uint8_t>& address) {
    std::string text;
    char pair[3];
    for (uint8_t byte : address) {
        // Each byte becomes two upper-case digits with no separator, so {0x00,0x1A,0xFF} gives
        // "001AFF".
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        text += pair;
    }
    return text;
}

std::string FirstAdapterAddress() {
    // Adapters are taken in the order getifaddrs lists them; the first non-loopback one with an
    // address wins, whether or not it has a driver.
    for (const AdapterInfo& adapter : GetAdapters())
        if (!adapter.loopback && !adapter.address.empty())
            return FormatHardwareAddress(adapter.address);
    return {};
}

} // namespace postern::platform
