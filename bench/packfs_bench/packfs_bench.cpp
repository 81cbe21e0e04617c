// Reads every member of generated packages whole, in random order, through the pack file system and,
// side by side in the same run, through PhysicsFS and libzip. Two packages: 2000 small deflated
// members of 1-8 KiB, and 20 stored members of 1 MiB. Cold: open the package and read each member
// once; warm: read them all again with the package open. Stored members are also set against memcpy.
// Every reader checks each member's CRC-32 as it reads it, as the pack file system does: libzip on
// its own when read to the end, PhysicsFS (which never checks) by zlib's crc32 over what it returned.
//
// A package written moments ago sits in the page cache in the small pieces its writer wrote, and
// copying a member out of it then costs several times what it costs once the file has come back
// from disk through read-ahead, as an installed package does. POSTERN_PACKFS_FROM_DISK=1 drops the
// generated packages from the page cache before anything reads them, for all readers alike.
#include "BenchReport.h"

#include "res/PackFileSystem.h"

#include <physfs.h>
#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The thread's CPU time (user and system) rather than the wall clock: the figures then hold on a
// machine busy with other work, and what the kernel does for a read (copies, page faults) still counts.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
};

double Seconds(double start) {
    return Clock::now() - start;
}

constexpr uint32_t Seed = 20261214;
constexpr int SmallCount = 2000;
constexpr int StoredCount = 20;
constexpr size_t StoredSize = 1 << 20;

struct Member {
    std::string name;
    std::string bytes;
};

struct Package {
    std::string path;
    std::vector<Member> members;
};

volatile unsigned char sink;

void Fail(const char* what) {
    std::fprintf(stderr, "packfs_bench: %s\n", what);
    std::exit(1);
}

// Text-like content that deflates about as well as skin descriptions and small images do.
std::string SmallContent(std::mt19937& generator, size_t size) {
    static const char* words[] = {
        "button", "image", "frame", "<skin>", "width=", "\"24\"", "alpha", "\n", "  "};
    std::string text;
    while (text.size() < size) {
        if (generator() % 4 == 0)
            text += static_cast<char>(generator() & 0xFF);
        else
            text += words[generator() % 9];
    }
    text.resize(size);
    return text;
}

Package WritePackage(const std::string& path, std::vector<Member> members, bool store) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        Fail("cannot create a package");
    for (const Member& m : members) {
        zip_source_t* source = zip_source_buffer(archive, m.bytes.data(), m.bytes.size(), 0);
        zip_int64_t index = zip_file_add(archive, m.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            Fail("cannot add a member");
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6);
    }
    if (zip_close(archive) != 0)
        Fail("cannot write a package");
    return Package{path, std::move(members)};
}

// Writes the package out and drops it from the page cache, so that the next read goes to disk.
void DropFromPageCache(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        Fail("cannot drop a package from the page cache");
    close(fd);
}

// Each member's CRC-32 as the package's directory records it, read once per package (the first time
// is in the untimed check) for the reader that does not check by itself.
const std::unordered_map<std::string, uint32_t>& StoredCrcs(const std::string& path) {
    static std::map<std::string, std::unordered_map<std::string, uint32_t>> packages;
    auto& crcs = packages[path];
    if (!crcs.empty())
        return crcs;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        Fail("zip_open for the CRCs");
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0)
            Fail("zip_stat_index");
        crcs[stat.name] = stat.crc;
    }
    zip_discard(archive);
    return crcs;
}

// One way of reading: open the package, read one member whole (returns its size), close the package.
struct Reader {
    const char* name;
    std::function<void(const std::string& path)> open;
    std::function<size_t(const std::string& member)> read;
    std::function<void()> close;
};

std::vector<Reader> Readers() {
    static zip_t* libzipArchive = nullptr;
    static std::string physfsPath;
    static const std::unordered_map<std::string, uint32_t>* physfsCrcs = nullptr;
    std::vector<Reader> readers;
    readers.push_back({"postern",
                       [](const std::string& path) {
                           if (!postern::AddPackage(path.c_str(), nullptr, false))
                               Fail("AddPackage");
                       },
                       [](const std::string& member) {
                           size_t size = 0;
                           unsigned char* data = postern::ReadFromPackages(member.c_str(), &size);
                           if (!data)
                               Fail("ReadFromPackages");
                           sink = data[size / 2];
                           postern::FreeFileData(data);
                           return size;
                       },
                       [] { postern::RemoveAllPackages(); }});
    readers.push_back({"physfs",
                       [](const std::string& path) {
                           physfsPath = path;
                           if (!PHYSFS_mount(path.c_str(), "/", 1))
                               Fail("PHYSFS_mount");
                           physfsCrcs = &StoredCrcs(path);
                       },
                       [](const std::string& member) {
                           PHYSFS_File* file = PHYSFS_openRead(member.c_str());
                           if (!file)
                               Fail("PHYSFS_openRead");
                           size_t size = static_cast<size_t>(PHYSFS_fileLength(file));
                           auto* data = static_cast<unsigned char*>(std::malloc(size ? size : 1));
                           if (PHYSFS_readBytes(file, data, size) != static_cast<PHYSFS_sint64>(size))
                               Fail("PHYSFS_readBytes");
                           PHYSFS_close(file);
                           auto crc = physfsCrcs->find(member);
                           if (crc == physfsCrcs->end() ||
                               crc32_z(crc32_z(0, nullptr, 0), data, size) != crc->second)
                               Fail("PhysicsFS returned a member whose CRC does not match");
                           sink = data[size / 2];
                           std::free(data);
                           return size;
                       },
                       [] { PHYSFS_unmount(physfsPath.c_str()); }});
    readers.push_back({"libzip",
                       [](const std::string& path) {
                           int error = 0;
                           libzipArchive = zip_open(path.c_str(), ZIP_RDONLY, &error);
                           if (!libzipArchive)
                               Fail("zip_open");
                       },
                       [](const std::string& member) {
                           zip_stat_t stat;
                           zip_stat_init(&stat);
                           if (zip_stat(libzipArchive, member.c_str(), 0, &stat) != 0)
                               Fail("zip_stat");
                           zip_file_t* file = zip_fopen_index(libzipArchive, stat.index, 0);
                           if (!file)
                               Fail("zip_fopen");
                           size_t size = static_cast<size_t>(stat.size);
                           auto* data = static_cast<unsigned char*>(std::malloc(size ? size : 1));
                           if (zip_fread(file, data, size) != static_cast<zip_int64_t>(size))
                               Fail("zip_fread");
                           // Reading to the end makes libzip check the CRC.
                           char extra;
                           if (zip_fread(file, &extra, 1) != 0)
                               Fail("zip_fread past the end");
                           zip_fclose(file);
                           sink = data[size / 2];
                           std::free(data);
                           return size;
                       },
                       [] {
                           zip_discard(libzipArchive);
                           libzipArchive = nullptr;
                       }});
    return readers;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timing {
    std::vector<double> cold; // seconds per member, open included
    std::vector<double> warm;
    double Cold() const { return Median(cold); }
    double Warm() const { return Median(warm); }
};

// One repetition: open the package and read every member once (cold), then read them all again
// three times (warm), each pass in a new random order.
void Measure(const Reader& reader, const Package& package, std::mt19937& generator, Timing& timing) {
    std::vector<std::string> order;
    for (const Member& m : package.members)
        order.push_back(m.name);
    std::shuffle(order.begin(), order.end(), generator);
    auto start = Clock::now();
    reader.open(package.path);
    for (const std::string& name : order)
        reader.read(name);
    timing.cold.push_back(Seconds(start) / order.size());
    for (int pass = 0; pass < 3; ++pass) {
        std::shuffle(order.begin(), order.end(), generator);
        start = Clock::now();
        for (const std::string& name : order)
            reader.read(name);
        timing.warm.push_back(Seconds(start) / order.size());
    }
    reader.close();
}

// Checks once that every reader returns every member intact before anything is timed.
void Verify(const std::vector<Reader>& readers, const Package& package) {
    for (const Reader& reader : readers) {
        reader.open(package.path);
        for (const Member& m : package.members) {
            if (reader.read(m.name) != m.bytes.size())
                Fail("a reader returned the wrong size");
        }
        reader.close();
    }
    postern::AddPackage(package.path.c_str(), nullptr, false);
    for (const Member& m : package.members) {
        size_t size = 0;
        postern::FileData data(postern::ReadFromPackages(m.name.c_str(), &size));
        if (!data || std::string(reinterpret_cast<char*>(data.get()), size) != m.bytes)
            Fail("the pack file system returned other bytes");
    }
    postern::RemoveAllPackages();
}

// The same passes as a reader's warm ones, copying each stored member out of memory: three per
// repetition, taken in turn with the readers.
void MeasureMemcpy(const Package& package, std::vector<double>& times) {
    std::vector<unsigned char> target(StoredSize);
    for (int pass = 0; pass < 3; ++pass) {
        auto start = Clock::now();
        for (const Member& m : package.members) {
            std::memcpy(target.data(), m.bytes.data(), m.bytes.size());
            sink = target[static_cast<size_t>(pass) % StoredSize];
        }
        times.push_back(Seconds(start) / package.members.size());
    }
}

} // namespace

int main(int, char** argv) {
    const bool quick = std::getenv("POSTERN_BENCH_QUICK") != nullptr;
    const int repetitions = quick ? 1 : 7;
    if (!PHYSFS_init(argv[0]))
        Fail("PHYSFS_init");

    std::string folder = (std::filesystem::temp_directory_path() / "packfs_bench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        Fail("mkdtemp");
    std::mt19937 generator(Seed);
    std::vector<Member> small;
    for (int i = 0; i < SmallCount; ++i)
        small.push_back({"skin/part" + std::to_string(i / 100) + "/member" + std::to_string(i) + ".xml",
                         SmallContent(generator, 1024 + generator() % (7 * 1024 + 1))});
    std::vector<Member> stored;
    for (int i = 0; i < StoredCount; ++i) {
        std::string bytes(StoredSize, '\0');
        for (char& c : bytes)
            c = static_cast<char>(generator() & 0xFF);
        stored.push_back({"stored/blob" + std::to_string(i) + ".bin", std::move(bytes)});
    }
    const Package smallPackage = WritePackage(folder + "/small.zip", std::move(small), false);
    const Package storedPackage = WritePackage(folder + "/stored.zip", std::move(stored), true);

    const char* fromDisk = std::getenv("POSTERN_PACKFS_FROM_DISK");
    if (fromDisk && std::strcmp(fromDisk, "1") == 0) {
        DropFromPageCache(smallPackage.path);
        DropFromPageCache(storedPackage.path);
        std::printf("packages dropped from the page cache before the first read\n");
    }

    std::vector<Reader> readers = Readers();
    Verify(readers, smallPackage);
    Verify(readers, storedPackage);

    // The readers take turns within each repetition, so that anything else the machine does in the
    // meantime weighs on all of them alike.
    std::vector<Timing> smallTimes(readers.size());
    std::vector<Timing> storedTimes(readers.size());
    std::vector<double> memcpyTimes;
    for (int r = 0; r < repetitions; ++r) {
        for (size_t i = 0; i < readers.size(); ++i) {
            Measure(readers[i], smallPackage, generator, smallTimes[i]);
            Measure(readers[i], storedPackage, generator, storedTimes[i]);
        }
        MeasureMemcpy(storedPackage, memcpyTimes);
    }
    std::printf("thread CPU time per member, median of %d repetitions\n", repetitions);
    std::printf("%-8s %-7s %14s %14s\n", "reader", "package", "cold us/member", "warm us/member");
    for (size_t i = 0; i < readers.size(); ++i) {
        std::printf("%-8s %-7s %14.2f %14.2f\n", readers[i].name, "small", smallTimes[i].Cold() * 1e6,
                    smallTimes[i].Warm() * 1e6);
        std::printf("%-8s %-7s %14.2f %14.2f\n", readers[i].name, "stored", storedTimes[i].Cold() * 1e6,
                    storedTimes[i].Warm() * 1e6);
    }
    const double memcpyTime = Median(memcpyTimes);
    const double ours = storedTimes[0].Warm();
    std::printf("memcpy of a 1 MiB member: %.2f us (%.2f GB/s)\n", memcpyTime * 1e6,
                StoredSize / memcpyTime / 1e9);
    for (size_t i = 0; i < readers.size(); ++i)
        std::printf("%-8s stored warm: %.2f GB/s, %.3f of memcpy\n", readers[i].name,
                    StoredSize / storedTimes[i].Warm() / 1e9, memcpyTime / storedTimes[i].Warm());

    auto best = [](const std::vector<Timing>& t, double (Timing::*field)() const) {
        return std::min((t[1].*field)(), (t[2].*field)());
    };
    std::printf("info cold_small postern/best %.3f, cold_stored postern/best %.3f\n",
                smallTimes[0].Cold() / best(smallTimes, &Timing::Cold),
                storedTimes[0].Cold() / best(storedTimes, &Timing::Cold));
    bench::AddGoal("packfs_warm_small_vs_best_anchor", smallTimes[0].Warm() / best(smallTimes, &Timing::Warm),
                   "<=", 1.0);
    bench::AddGoal("packfs_warm_stored_vs_best_anchor",
                   storedTimes[0].Warm() / best(storedTimes, &Timing::Warm), "<=", 1.0);
    bench::AddGoal("packfs_stored_bandwidth_vs_memcpy", memcpyTime / ours, ">=", 0.5);
    bench::PrintGoals();

    PHYSFS_deinit();
    std::filesystem::remove_all(folder);
    return 0;
}
