/*
 * Checks the pack file system against real zip archives built in a temporary folder: lookup order
 * between disk and packages, folding of case and separators, passwords, large members, duplicate
 * and long names, damaged archives and the member size limit. The parameterised fixture runs each
 * test twice, once with packages kept open and once reopened on each read, through the flag that
 * Reopen() passes to AddPackage. Every test first sets the base folder to its own temporary
 * directory, so relative names resolve there. Packages and the size limit are process-wide, so
 * each test clears them at its start and again at its end.
 */
#include "res/PackFileSystem.h"

#include "common/TempDir.h"
#include "common/ZipFixtures.h"
#include "res/Paths.h"
#include "res/ResourceSupport.h"
#include "support/Logger.h"
#include "support/SupportStartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace postern;
using namespace testing_support;

namespace {

// Changes a field of a member in its central-directory entry and in its local header alike, so that
// the damage is not caught by comparing the two.
void PatchBoth(std::string& bytes, const char* member, size_t centralField, size_t localField,
               uint32_t value) {
    // Offset 42 of a ZIP central-directory entry holds the offset of the member's local header, so
    // the second patch lands on the matching field of that header.
    size_t central = CentralEntryOffset(bytes, member);
    PatchLittleEndian32(bytes, central + centralField, value);
    PatchLittleEndian32(bytes, ReadLittleEndian32(bytes, central + 42) + localField, value);
}

std::string Read(const char* name, size_t* sizeOut = nullptr, bool diskOnly = false) {
    // The size starts at an odd value so that a test passing sizeOut can see whether a failed load
    // left it alone or reset it.
    size_t size = 12345;
    FileData data(LoadFile(name, &size, diskOnly));
    if (sizeOut)
        *sizeOut = size;
    if (!data)
        return "<none>";
    // The string is built from the returned size rather than up to a terminator, so empty or
    // binary contents compare exactly.
    return std::string(reinterpret_cast<const char*>(data.get()), size);
}

// Opens the process log under a name of this test process, so that tests can count the lines the pack
// file system writes.
class LogCapture {
public:
    LogCapture() {
        // The process id keeps the log name apart from other test processes running at the same
        // time.
        std::string name = "packfs_test_" + std::to_string(getpid());
        EXPECT_TRUE(OpenLog(name.c_str()));
        // The path is kept so CountLines can read the log and the destructor can delete it after
        // CloseLog.
        path_ = GetLogger()->CurrentPath();
    }
    ~LogCapture() {
        CloseLog();
        std::filesystem::remove(path_);
    }
    int CountLines(const std::string& text) const {
        std::string all = ReadFile(path_);
        int count = 0;
        // The search moves on by a single character, so occurrences that overlap are each counted.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }

private:
    std::string path_;
};

// The bool parameter is the reopen-each-time flag given to every AddPackage call in these tests.
class PackFileSystemTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Packages from an earlier test would otherwise still answer lookups here.
        RemoveAllPackages();
        ASSERT_TRUE(SetBaseDirectory(dir_.Path().c_str()));
    }
    void TearDown() override {
        RemoveAllPackages();
        // The member size limit is global, so it goes back to the default even when a test fails
        // partway.
        SetMemberSizeLimit(DefaultMemberSizeLimit);
    }
    bool Reopen() const { return GetParam(); }
    std::string Zip(const std::string& name, const Members& members, const ZipOptions& options = {}) {
        std::string path = dir_ / name;
        MakeZip(dir_.Path(), path, members, options);
        return path;
    }

    TempDir dir_;
};

// The parameter value names each instance, giving every test a KeptOpen and a Reopened run.
INSTANTIATE_TEST_SUITE_P(KeptOpenAndReopened, PackFileSystemTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Reopened" : "KeptOpen";
                         });

TEST_P(PackFileSystemTest, DiskComesBeforePackagesForRelativeNames) {
    std::string package = Zip("a.zip", {{"skin/logo.txt", "from package"}, {"only.txt", "packed"}});
    ASSERT_TRUE(AddPackage(package.c_str(), nullptr, Reopen()));
    std::filesystem::create_directories(dir_ / "skin");
    WriteFile(dir_ / "skin/logo.txt", "from disk");

    EXPECT_EQ("from disk", Read("skin/logo.txt"));
    // A backslash finds the same disk file, so separators are made native before the disk is
    // tried.
    EXPECT_EQ("from disk", Read("skin\\logo.txt"));
    EXPECT_EQ("packed", Read("only.txt"));
    // With diskOnly set the packages are skipped, so a name that exists only in a package is not
    // found.
    EXPECT_EQ("<none>", Read("only.txt", nullptr, /*diskOnly=*/true));
    // On a case-sensitive disk no file has this spelling, so the lookup falls through to the
    // package, where case is folded.
    EXPECT_EQ("from package", std::string(Read("SKIN/LOGO.TXT"))) << "another case is not on disk here";
}

TEST_P(PackFileSystemTest, NewestPackageWins) {
    std::string older = Zip("older.zip", {{"same.txt", "old"}, {"old-only.txt", "o"}});
    std::string newer = Zip("newer.zip", {{"same.txt", "new"}});
    ASSERT_TRUE(AddPackage(older.c_str(), nullptr, Reopen()));
    ASSERT_TRUE(AddPackage(newer.c_str(), nullptr, Reopen()));
    // The newer package is searched first, but a name missing from it still reaches the older one.
    EXPECT_EQ("new", Read("same.txt"));
    EXPECT_EQ("o", Read("old-only.txt"));
}

TEST_P(PackFileSystemTest, NamesFoldCaseAndSlashes) {
    std::string package = Zip("a.zip", {{"Skin/Buttons/OK.png", "ok"}});
    ASSERT_TRUE(AddPackage(package.c_str(), nullptr, Reopen()));
    for (const char* name :
         {"Skin/Buttons/OK.png", "skin/buttons/ok.png", "SKIN\\BUTTONS\\ok.PNG", "skin\\Buttons/Ok.png"})
        EXPECT_EQ("ok", Read(name)) << name;
    // Folding changes only case and separator direction: a folder prefix, a trailing space, a
    // doubled slash or a missing leading folder does not match.
    for (const char* name :
         {"Skin/Buttons", "Skin/Buttons/OK.png ", "Skin//Buttons/OK.png", "Buttons/OK.png"})
        EXPECT_EQ("<none>", Read(name)) << name;
}

TEST_P(PackFileSystemTest, AbsolutePathsNeverReachThePackages) {
    std::string package = dir_ / "abs.zip";
    // The Python writer is used here because it accepts member names that begin with a slash or a
    // drive.
    MakePythonZip(dir_.Path(), package, {{"/abs.txt", "a"}, {"c:/abs.txt", "c"}, {"rel.txt", "r"}});
    ASSERT_TRUE(AddPackage(package.c_str(), nullptr, Reopen()));
    // The members are there under those names...
    for (const char* name : {"/abs.txt", "c:/abs.txt"}) {
        // ReadFromPackages goes straight to the packages, so it shows the members really exist
        // under those names.
        FileData data(ReadFromPackages(name));
        EXPECT_NE(nullptr, data) << name;
    }
    // ...but a path that is absolute is only ever looked for on disk.
    size_t size = 777;
    EXPECT_EQ("<none>", Read("/abs.txt", &size));
    EXPECT_EQ("<none>", Read("\\abs.txt"));
    EXPECT_EQ("<none>", Read("c:/abs.txt"));
    EXPECT_EQ("r", Read("rel.txt"));

    WriteFile(dir_ / "disk.txt", "disk");
    // An absolute name is still read from disk, even with diskOnly set.
    EXPECT_EQ("disk", Read((dir_ / "disk.txt").c_str(), nullptr, true));
}

TEST_P(PackFileSystemTest, EmptyMembersAndFilesAreValidEmptyBlocks) {
    std::string package = Zip("a.zip", {{"empty.txt", ""}, {"stored-empty", ""}});
    ASSERT_TRUE(AddPackage(package.c_str(), nullptr, Reopen()));
    WriteFile(dir_ / "empty-on-disk", "");
    for (const char* name : {"empty.txt", "stored-empty", "empty-on-disk"}) {
        size_t size = 99;
        FileData data(LoadFile(name, &size));
        // An empty member or file gives a non-null block with size 0, which tells it apart from a
        // missing name.
        EXPECT_NE(nullptr, data) << name;
        EXPECT_EQ(0u, size) << name;
    }
}

TEST_P(PackFileSystemTest, EncryptedMembersReadWithThePassword) {
    const std::string text = RandomBytes(7, 100000, true);
    const std::string binary = RandomBytes(8, 3000);
    std::string deflated =
        Zip("deflated.zip", {{"text.txt", text}, {"bin.dat", binary}, {"e", ""}}, {"pa ss", false});
    std::string stored = Zip("stored.zip", {{"stored.dat", binary}}, {"pa ss", true});
    ASSERT_TRUE(AddPackage(deflated.c_str(), "pa ss", Reopen()));
    ASSERT_TRUE(AddPackage(stored.c_str(), "pa ss", Reopen()));
    EXPECT_EQ(text, Read("TEXT.txt"));
    EXPECT_EQ(binary, Read("bin.dat"));
    EXPECT_EQ("", Read("e"));
    EXPECT_EQ(binary, Read("stored.dat"));
}

// Large members are read in pieces (stored ones piece by piece, deflated ones in several raw reads);
// the checksum must run across the pieces, so members past one piece come back whole.
TEST_P(PackFileSystemTest, MembersLongerThanOneReadPieceComeBackWhole) {
    const std::string stored = RandomBytes(11, 512 * 1024 + 4099);
    // Random bytes barely compress, so the deflated stream stays about as long as the data.
    const std::string deflated = RandomBytes(12, 300 * 1024); // incompressible: over one raw read
    std::string storedPackage = Zip("stored.zip", {{"big.stored", stored}}, {"", true});
    // zip would store a member that does not shrink; Python's writer deflates it regardless.
    std::string deflatedPackage = dir_ / "deflated.zip";
    MakePythonZip(dir_.Path(), deflatedPackage, {{"big.deflated", deflated}});
    ASSERT_TRUE(AddPackage(storedPackage.c_str(), nullptr, Reopen()));
    ASSERT_TRUE(AddPackage(deflatedPackage.c_str(), nullptr, Reopen()));
    size_t size = 0;
    // Comparing with EXPECT_TRUE keeps a failure from printing hundreds of kilobytes of data.
    EXPECT_TRUE(Read("big.stored", &size) == stored);
    EXPECT_EQ(stored.size(), size);
    EXPECT_TRUE(Read("big.deflated", &size) == deflated);
    EXPECT_EQ(deflated.size(), size);
}

TEST_P(PackFileSystemTest, UnreadableMemberEndsTheSearchWithOneLogLine) {
    struct Case {
        const char* label;
        const char* password; // what the encrypted package is registered with
    };
    for (const Case& c : {Case{"wrong password", "wrong"}, Case{"no password", nullptr}}) {
        SCOPED_TRACE(c.label);
        // Each case starts with no packages, so only the two added below take part.
        RemoveAllPackages();
        // A new capture per case reopens the log under the same name after the last one was
        // deleted, so counts start from zero.
        LogCapture log;
        std::string plain = Zip("plain.zip", {{"secret.txt", "in the older package"}});
        std::string locked =
            Zip("locked.zip", {{"secret.txt", RandomBytes(1, 5000, true)}}, {"right", false});
        ASSERT_TRUE(AddPackage(plain.c_str(), nullptr, Reopen()));
        ASSERT_TRUE(AddPackage(locked.c_str(), c.password, Reopen()));

        size_t size = 4321;
        // The older plain package also has secret.txt, yet nothing comes back: an unreadable
        // member in the newer package ends the search instead of falling through.
        EXPECT_EQ(nullptr, FileData(LoadFile("secret.txt", &size)));
        EXPECT_EQ(0u, size);
        EXPECT_EQ(1, log.CountLines("cannot read secret.txt")) << "exactly one line for the failure";
        EXPECT_EQ(0, log.CountLines("right")) << "the password never reaches the log";
        // One wrong password in 256 passes the header's check byte (its other bytes are random); the
        // member then fails later, at inflating or at the CRC, still as one unreadable member.
        if (!c.password) {
            // Only the no-password case checks the failure text, because a wrong password can fail
            // at different stages.
            EXPECT_NE(std::string::npos, std::string(GetLastPackFailure()).find(c.label));
        }
        // The files are deleted so the next case writes fresh archives under the same names.
        std::filesystem::remove(plain);
        std::filesystem::remove(locked);
    }
}

TEST_P(PackFileSystemTest, NotFoundLeavesTheSizeAlone) {
    LogCapture log;
    std::string package = Zip("a.zip", {{"a.txt", "a"}});
    ASSERT_TRUE(AddPackage(package.c_str(), nullptr, Reopen()));
    size_t size = 4321;
    EXPECT_EQ(nullptr, ReadFromPackages("Missing.TXT", &size));
    EXPECT_EQ(4321u, size);
    // The name in the log line is lower case, which shows the lookup logs the folded name.
    EXPECT_EQ(1, log.CountLines("missing.txt not found in the packages"));
    RemoveAllPackages();
    EXPECT_EQ(nullptr, ReadFromPackages("a.txt", &size)) << "no packages at all";
}

TEST_P(PackFileSystemTest, SamePackageCannotBeAddedTwice) {
    std::string package = Zip("Skin.zip", {{"a.txt", "a"}});
    ASSERT_TRUE(AddPackage(package.c_str(), nullptr, Reopen()));
    EXPECT_FALSE(AddPackage(package.c_str(), nullptr, Reopen()));
    // Another spelling of the name, with the opposite reopen flag, is refused as well.
    EXPECT_FALSE(AddPackage((dir_ / "SKIN.ZIP").c_str(), nullptr, !Reopen()));
    EXPECT_FALSE(AddPackage("skin.zip", nullptr, Reopen())) << "resolved against the base folder";
    EXPECT_FALSE(AddPackage((dir_ / "absent.zip").c_str(), nullptr, Reopen()));
    WriteFile(dir_ / "not-a-zip.zip", "just text");
    EXPECT_FALSE(AddPackage((dir_ / "not-a-zip.zip").c_str(), nullptr, Reopen()));
    // A folder, a null path and a path of more than 300 characters all fail instead of registering
    // anything.
    EXPECT_FALSE(AddPackage(dir_.Path().c_str(), nullptr, Reopen())) << "a folder";
    EXPECT_FALSE(AddPackage(nullptr, nullptr, Reopen()));
    EXPECT_FALSE(AddPackage(("/" + std::string(300, 'x') + ".zip").c_str(), nullptr, Reopen()));
    // None of the refused calls disturbed the package that was already registered.
    EXPECT_EQ("a", Read("a.txt"));
}

TEST_P(PackFileSystemTest, DuplicateMemberIsFoundAtItsFirstOccurrence) {
    std::string package = dir_ / "dup.zip";
    // Python's writer lets two members have names that differ only in case, which fold to the same
    // lookup key.
    MakePythonZip(dir_.Path(), package, {{"other.txt", "x"}, {"dup.txt", "first"}, {"DUP.TXT", "second"}});
    ASSERT_TRUE(AddPackage(package.c_str(), nullptr, Reopen()));
    for (int round = 0; round < 3; ++round) // the second and third come from the cache
        EXPECT_EQ("first", Read("Dup.txt"));
}

// Names longer than the usual 260-byte buffer are compared whole, not cut.
TEST_P(PackFileSystemTest, LongMemberNamesAreComparedWhole) {
    // With the 300-character folder part every name is well beyond 260 bytes, and the two names
    // differ only after that point.
    const std::string stem = "d/" + std::string(300, 'n');
    std::string package = dir_ / "long.zip";
    MakePythonZip(dir_.Path(), package, {{stem + "-one", "one"}, {stem + "-two", "two"}});
    ASSERT_TRUE(AddPackage(package.c_str(), nullptr, Reopen()));
    EXPECT_EQ("two", std::string(Read((stem + "-TWO").c_str())));
    EXPECT_EQ("one", std::string(Read((stem + "-one").c_str())));
    // A 259-character prefix of the name does not match, so a name cut to buffer length would not
    // be mistaken for the member.
    EXPECT_EQ("<none>", std::string(Read(stem.substr(0, 259).c_str())));
    std::vector<std::string> names;
    EXPECT_TRUE(
        ListPackageMembers(package.c_str(), [&](const PackMemberInfo& m) { names.push_back(m.name); }));
    // The listing gives names as stored, in their original case and archive order.
    EXPECT_EQ((std::vector<std::string>{stem + "-one", stem + "-two"}), names);
}

// The name cache against a plain expectation: many members looked up in a seeded random order, with
// absent names mixed in, in two packages so that misses in the newer one go on to the older one.
TEST_P(PackFileSystemTest, CachedLookupsMatchTheContents) {
    // The seed is printed with any failure, so the same order can be replayed.
    const uint32_t seed = 20261214;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 generator(seed);
    Members older;
    Members newer;
    for (int i = 0; i < 120; ++i) {
        std::string name = "dir" + std::to_string(i % 7) + "/m" + std::to_string(i) + ".bin";
        (i % 3 ? newer : older).push_back({name, RandomBytes(seed + i, 1 + generator() % 3000, i % 2)});
    }
    ASSERT_TRUE(AddPackage(Zip("older.zip", older).c_str(), nullptr, Reopen()));
    ASSERT_TRUE(AddPackage(Zip("newer.zip", newer).c_str(), nullptr, Reopen()));

    std::vector<std::pair<std::string, std::string>> lookups;
    for (const auto& member : older)
        lookups.push_back(member);
    for (const auto& member : newer)
        lookups.push_back(member);
    for (int i = 0; i < 30; ++i)
        lookups.push_back({"dir1/absent" + std::to_string(i), "<none>"});
    // The second round reshuffles and repeats every lookup once the cache is filled, so cached
    // hits and misses are checked in a new order.
    for (int round = 0; round < 2; ++round) {
        std::shuffle(lookups.begin(), lookups.end(), generator);
        for (const auto& [name, expected] : lookups) {
            std::string upper = name;
            // Upper-casing every name makes each lookup depend on case folding.
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            ASSERT_EQ(expected, Read(upper.c_str())) << name << " round " << round;
        }
    }
}

TEST(PackFileSystem, ReopenedPackageThatChangesOnDiskIsReadAfresh) {
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    std::string path = dir / "changing.zip";
    MakeZip(dir.Path(), path, {{"a.txt", "a1"}, {"b.txt", "b1"}, {"c.txt", "c1"}});
    // This test runs outside the fixture, so the reopen flag is set here directly.
    ASSERT_TRUE(AddPackage(path.c_str(), nullptr, /*reopenEachTime=*/true));
    EXPECT_EQ("c1", Read("c.txt"));
    EXPECT_EQ("<none>", Read("d.txt"));
    std::filesystem::remove(path);
    // The new archive has another member order, longer contents and a new name, so any member list
    // or offsets kept from the first opening would now be wrong.
    MakeZip(dir.Path(), path, {{"d.txt", "d2 is longer"}, {"c.txt", "c2, also longer"}, {"a.txt", "a2"}});
    EXPECT_EQ("c2, also longer", Read("c.txt"));
    EXPECT_EQ("a2", Read("a.txt"));
    // d.txt, missing before the rewrite, is found now, so the member list itself is read again.
    EXPECT_EQ("d2 is longer", Read("d.txt"));
    // Without the fixture's TearDown the package has to be removed here, before the temporary
    // folder goes away.
    RemoveAllPackages();
}

// A damaged or hostile package yields no result and one log line; it never crashes or allocates what
// the member's real bytes cannot fill.
TEST(PackFileSystem, DamagedPackagesGiveNoResult) {
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    const std::string stored = RandomBytes(3, 4000);
    const std::string text = RandomBytes(4, 50000, true);
    std::string good = dir / "good.zip";
    MakeZip(dir.Path(), good, {{"stored.bin", stored}, {"text.txt", text}});
    std::string locked = dir / "locked.zip";
    MakeZip(dir.Path(), locked, {{"text.txt", text}}, {"pw", false});
    // The intact bytes are kept so that each case damages its own copy.
    const std::string zip = ReadFile(good);
    const std::string lockedZip = ReadFile(locked);

    struct Case {
        const char* label;
        const char* member;
        bool encrypted;
        void (*damage)(std::string& bytes, const char* member);
        const char* reason;
    };
    const Case cases[] = {
        {"flipped stored byte", "stored.bin", false,
         [](std::string& b, const char* m) { b[MemberDataOffset(b, m) + 100] ^= 0x55; }, "CRC mismatch"},
        {"wrong CRC", "text.txt", false,
         [](std::string& b, const char* m) { PatchBoth(b, m, 16, 14, 0xDEADBEEF); }, "CRC mismatch"},
        {"claims gigabytes", "text.txt", false,
         [](std::string& b, const char* m) {
             // Only the central entry's uncompressed-size field is changed, to a value the size
             // limit turns down before anything is allocated.
             PatchLittleEndian32(b, CentralEntryOffset(b, m) + 24, 0xF0000000);
         },
         "member size limit"},
        {"claims more than deflate can make", "text.txt", false,
         [](std::string& b, const char* m) {
             // This smaller claim gets past the size limit, so the check that fails is the one
             // comparing it with the actual stream.
             PatchLittleEndian32(b, CentralEntryOffset(b, m) + 24, 200000000);
         },
         "sizes do not match"},
        {"declared smaller than the stream", "text.txt", false,
         [](std::string& b, const char* m) { PatchBoth(b, m, 24, 22, 1000); }, "larger than declared"},
        {"stored sizes disagree", "stored.bin", false,
         [](std::string& b, const char* m) { PatchLittleEndian32(b, CentralEntryOffset(b, m) + 24, 4001); },
         "sizes do not match"},
        {"stored data past the end", "stored.bin", false,
         [](std::string& b, const char* m) {
             // Compressed and uncompressed sizes in both headers claim 90000 bytes, more than the
             // archive holds.
             PatchBoth(b, m, 20, 18, 90000);
             PatchBoth(b, m, 24, 22, 90000);
         },
         "beyond the end"},
        {"garbage in the deflate stream", "text.txt", false,
         [](std::string& b, const char* m) {
             // Sixty-four bytes of the deflate stream are overwritten; the empty reason matches
             // any failure text, since find("") returns 0.
             for (size_t i = 0; i < 64; ++i)
                 b[MemberDataOffset(b, m) + 10 + i] = static_cast<char>(0xFF - i);
         },
         ""},
        {"broken local header", "text.txt", false,
         [](std::string& b, const char* m) { b[ReadLittleEndian32(b, CentralEntryOffset(b, m) + 42)] = 'X'; },
         "local header"},
        {"encrypted stream declared smaller", "text.txt", true,
         [](std::string& b, const char* m) { PatchLittleEndian32(b, CentralEntryOffset(b, m) + 24, 1000); },
         "larger than declared"},
        {"encrypted stream cut short", "text.txt", true,
         [](std::string& b, const char* m) { PatchLittleEndian32(b, CentralEntryOffset(b, m) + 20, 100); },
         "truncated"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RemoveAllPackages();
        std::string bytes = c.encrypted ? lockedZip : zip;
        c.damage(bytes, c.member);
        // Each case gets its own file name, so no damaged archive reuses an earlier path.
        std::string path = dir / ("damaged" + std::to_string(n++) + ".zip");
        WriteFile(path, bytes);
        ASSERT_TRUE(AddPackage(path.c_str(), c.encrypted ? "pw" : nullptr, false));
        // The size starts at 1 to show that a failed read sets it to 0.
        size_t size = 1;
        EXPECT_EQ(nullptr, FileData(ReadFromPackages(c.member, &size)));
        EXPECT_EQ(0u, size);
        EXPECT_NE(std::string::npos, std::string(GetLastPackFailure()).find(c.reason))
            << GetLastPackFailure();
    }

    // Cut anywhere, the package is refused or gives no member whose bytes were lost; nothing crashes.
    for (size_t cut = 0; cut < zip.size(); cut += 97) {
        RemoveAllPackages();
        std::string path = dir / "cut.zip";
        WriteFile(path, zip.substr(0, cut));
        // A cut archive may be refused outright; when it is not, any member it returns must still
        // be complete.
        if (!AddPackage(path.c_str(), nullptr, false))
            continue;
        for (const auto& [name, expected] : {std::pair{"text.txt", text}, std::pair{"stored.bin", stored}}) {
            size_t size = 0;
            FileData data(ReadFromPackages(name, &size));
            if (data) {
                EXPECT_EQ(expected, std::string(reinterpret_cast<char*>(data.get()), size))
                    << "cut at " << cut;
            }
        }
    }
    RemoveAllPackages();
}

TEST(PackFileSystem, MemberSizeLimitIsAdjustable) {
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    std::string path = dir / "a.zip";
    MakeZip(dir.Path(), path, {{"big.txt", std::string(5000, 'x')}, {"small.txt", "s"}});
    ASSERT_TRUE(AddPackage(path.c_str()));
    // SetMemberSizeLimit returns the previous limit, so the first call shows the default was in
    // force.
    EXPECT_EQ(DefaultMemberSizeLimit, SetMemberSizeLimit(4999));
    EXPECT_EQ(nullptr, FileData(ReadFromPackages("big.txt")));
    EXPECT_EQ("s", Read("small.txt"));
    // A member exactly at the limit is read, so the limit is inclusive.
    SetMemberSizeLimit(5000);
    EXPECT_EQ(std::string(5000, 'x'), Read("big.txt"));
    SetMemberSizeLimit(DefaultMemberSizeLimit);
    RemoveAllPackages();
}

TEST(PackFileSystem, LoadFileEdges) {
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    size_t size = 5;
    EXPECT_EQ(nullptr, LoadFile(nullptr, &size));
    EXPECT_EQ(nullptr, LoadFile("", &size));
    // A null name and an empty name both return null and leave the size at 5.
    EXPECT_EQ(5u, size);
    // FreeFileData is called with null to show that doing so is allowed.
    FreeFileData(nullptr);

    // A folder of the same name does not hide the member; a disk file is read whole.
    std::string path = dir / "a.zip";
    MakeZip(dir.Path(), path, {{"assets", "member"}});
    ASSERT_TRUE(AddPackage(path.c_str()));
    // The disk folder named assets does not hide the member of the same name.
    std::filesystem::create_directories(dir / "assets");
    EXPECT_EQ("member", Read("assets"));
    // At over 3 MiB, the disk file checks that plain files come back whole at sizes larger than a
    // single small read.
    const std::string big = RandomBytes(9, 3 * 1024 * 1024 + 17);
    WriteFile(dir / "big.bin", big);
    EXPECT_EQ(big, Read("big.bin"));
    RemoveAllPackages();
}

TEST(PackFileSystem, StopSupportForgetsThePackages) {
    TempDir dir;
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    std::string path = dir / "a.zip";
    MakeZip(dir.Path(), path, {{"a.txt", "a"}});
    SupportConfig config{1, 1, 0, 0, "unused", nullptr, nullptr};
    // The base folder is set before start-up, so the change that start-up makes to it can be seen.
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    ASSERT_TRUE(StartSupport(InterfaceVersion, nullptr, &config, ResourceSupport()));
    // Start-up recorded the module context, which puts the base folder back at the module's.
    EXPECT_STREQ(GetModuleDirectory(nullptr), GetBaseDirectory());
    EXPECT_NE(dir.Path() + "/", GetBaseDirectory());
    // Start-up reset the base folder, so it is set again before the package is added.
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    ASSERT_TRUE(AddPackage(path.c_str()));
    EXPECT_EQ("a", Read("a.txt"));
    EXPECT_TRUE(StopSupport());
    // After StopSupport the package is gone and a.txt is no longer found.
    EXPECT_EQ("<none>", Read("a.txt"));
    EXPECT_TRUE(AddPackage(path.c_str())) << "the list is empty again";
    RemoveAllPackages();
}

} // namespace
