/*
 * Tests OpenFileStream and FileStream against real files in a temporary folder: which flag words
 * open a file, how Create treats existing contents, reading, writing, seeking and resizing,
 * positions past 32 bits, per-handle byte-range locks, the mode of new files, refusal of anything
 * but a regular file, and close-on-exec. Each test builds its files with WriteFile and checks them
 * afterwards with ReadFile or stat. Success is reported as 1, and failure or a closed stream as 0.
 * Seek instead returns the new position, -1 when the target lies before the start, and 0 when the
 * stream is closed.
 */
#include "support/FileStream.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace postern {
namespace {

using namespace FileStreamFlags;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(FileStream, RefusedFlagWords) {
    TempDir dir;
    WriteFile(dir / "f", "abc");
    std::string path = dir / "f";
    // Text is refused alone and with AccessWrite, while Binary below is accepted. RandomAccess and
    // SequentialScan each open alone but not together.
    const uint32_t refused[] = {3, Text, Text | AccessWrite, 0x50, 0x60, 0x70, RandomAccess | SequentialScan};
    for (uint32_t flags : refused)
        EXPECT_EQ(nullptr, OpenFileStream(path.c_str(), flags)) << std::hex << flags;
    const uint32_t accepted[] = {AccessRead,
                                 AccessReadWrite | ShareRead,
                                 ShareNone,
                                 ShareWrite,
                                 ShareReadWrite,
                                 Binary | NoInherit,
                                 RandomAccess,
                                 SequentialScan,
                                 NoBuffering | WriteThrough};
    // Each of these names an existing file, so a non-null stream shows that the flag word alone
    // was accepted. The streams are dropped at once.
    for (uint32_t flags : accepted)
        EXPECT_NE(nullptr, OpenFileStream(path.c_str(), flags)) << std::hex << flags;
    // A 300-character name component is past the usual 255-byte limit of Linux file systems, so
    // even Create cannot make it.
    std::string tooLong = dir.Path() + "/" + std::string(300, 'x');
    EXPECT_EQ(nullptr, OpenFileStream(tooLong.c_str(), AccessWrite | Create));
    EXPECT_EQ(nullptr, OpenFileStream((dir / "missing").c_str(), AccessRead))
        << "without Create only existing files open";
    EXPECT_EQ(nullptr, OpenFileStream(dir.Path().c_str(), AccessRead)) << "a folder is not a file";
}

TEST(FileStream, CreateKeepsOrEmptiesExistingContents) {
    TempDir dir;
    std::string path = dir / "f";
    WriteFile(path, "keep me");
    {
        auto stream = OpenFileStream(path.c_str(), AccessWrite | Create | KeepExisting);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(7, stream->Length());
    }
    EXPECT_EQ("keep me", ReadFile(path));
    {
        auto stream = OpenFileStream(path.c_str(), AccessWrite | Create);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(0, stream->Length());
    }
    EXPECT_EQ("", ReadFile(path));
}

TEST(FileStream, ReadWriteSeekAndLength) {
    TempDir dir;
    std::string path = dir / "f";
    FileStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), AccessReadWrite | Create));
    // The failed second Open leaves the first open in place, as the writes that follow show.
    EXPECT_FALSE(stream.Open(path.c_str(), AccessRead)) << "already open";
    EXPECT_EQ(5u, stream.Write("hello", 5));
    // A null buffer or a zero count writes nothing and leaves the position at 5.
    EXPECT_EQ(0u, stream.Write(nullptr, 5));
    EXPECT_EQ(0u, stream.Write("x", 0));
    EXPECT_EQ(5, stream.Position());
    // Origin 0 counts from the start: from position 5 the result is 1, not 6, so the read below
    // gets the last four of the five bytes.
    EXPECT_EQ(1, stream.Seek(1, 0));
    char buffer[8] = {};
    EXPECT_EQ(0u, stream.Read(buffer, 0));
    EXPECT_EQ(4u, stream.Read(buffer, sizeof buffer));
    EXPECT_STREQ("ello", buffer);
    // With the file 5 bytes long and the read leaving the position at 5, -2 from origin 2 lands at
    // 3. A further -100 from origin 1 would go before the start, so that Seek answers -1.
    EXPECT_EQ(3, stream.Seek(-2, 2));
    EXPECT_EQ(-1, stream.Seek(-100, 1));
    // Shrinking to 2 bytes keeps "he", which ReadFile sees after Close.
    EXPECT_EQ(1, stream.SetLength(2));
    EXPECT_EQ(2, stream.Length());
    EXPECT_EQ(1, stream.Flush());
    EXPECT_EQ(1, stream.Close());
    EXPECT_EQ("he", ReadFile(path));

    // A closed stream answers 0 everywhere.
    EXPECT_EQ(0u, stream.Read(buffer, 1));
    EXPECT_EQ(0u, stream.Write("x", 1));
    EXPECT_EQ(0, stream.Seek(0, 0));
    EXPECT_EQ(0, stream.Position());
    EXPECT_EQ(0, stream.Length());
    EXPECT_EQ(0, stream.Flush());
    EXPECT_EQ(0, stream.Close());
    EXPECT_EQ(0, stream.Lock(0, 1));
}

TEST(FileStream, PositionsBeyondFourGigabytes) {
    TempDir dir;
    std::string path = dir / "sparse";
    auto stream = OpenFileStream(path.c_str(), AccessReadWrite | Create);
    ASSERT_NE(nullptr, stream);
    // 5 << 30 is 5368709120, and adding 3 gives 5368709123, which is past 2^32 = 4294967296.
    const int64_t far = (int64_t{5} << 30) + 3;
    EXPECT_EQ(far, stream->Seek(far, 0));
    EXPECT_EQ(1, stream->SetLength(far + 1)); // sparse: no disk space is used
    EXPECT_EQ(far + 1, stream->Length());
    EXPECT_EQ(far + 1, stream->Position()) << "setting the length seeks to it";
    // 5368709123 divided by 2^32 is 1.25, so the high 32 bits of the returned position are 1. A
    // position cut to 32 bits would give 0 there.
    EXPECT_EQ(1, stream->Seek(far, 0) >> 32);
}

TEST(FileStream, LocksBelongToTheHandle) {
    TempDir dir;
    std::string path = dir / "f";
    WriteFile(path, "0123456789");
    auto first = OpenFileStream(path.c_str(), AccessReadWrite);
    auto second = OpenFileStream(path.c_str(), AccessReadWrite);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // The two streams are separate opens of one file. Locks take (offset, length), so bytes 2 to 5
    // overlap 0 to 3 while 4 to 7 do not.
    EXPECT_EQ(1, first->Lock(0, 4));
    EXPECT_EQ(0, second->Lock(2, 4)) << "overlapping range held by another handle";
    EXPECT_EQ(1, second->Lock(4, 4));
    EXPECT_EQ(1, first->Unlock(0, 4));
    EXPECT_EQ(1, second->Lock(0, 4));
}

TEST(FileStream, NewFilesArePrivateToTheUser) {
    TempDir dir;
    // With umask 022, a file asked for as 0666 would end up 0644. Expecting 0600 shows the stream
    // asks for owner-only bits itself. The umask is restored before any assertion can return.
    mode_t previous = umask(022);
    auto stream = OpenFileStream((dir / "new").c_str(), AccessWrite | Create);
    umask(previous);
    ASSERT_NE(nullptr, stream);
    struct stat info {};
    ASSERT_EQ(0, stat((dir / "new").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 07777);
}

// Opening a FIFO waits for its other end; the stream opens plain files only, at once.
TEST(FileStream, OnlyPlainFilesOpenAndNeverByWaiting) {
    TempDir dir;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (uint32_t flags :
         {AccessRead, AccessReadWrite, AccessWrite | Create | KeepExisting, AccessWrite | Create})
        EXPECT_EQ(nullptr, OpenFileStream(fifo.c_str(), flags)) << std::hex << flags;
    // A character device is refused just as the FIFO is.
    EXPECT_EQ(nullptr, OpenFileStream("/dev/null", AccessRead));
}

TEST(FileStream, NoInheritSetsCloseOnExec) {
    TempDir dir;
    WriteFile(dir / "f", "x");
    // The descriptor is the lowest free one right after opening; find it through /proc.
    auto stream = OpenFileStream((dir / "f").c_str(), AccessRead | NoInherit);
    ASSERT_NE(nullptr, stream);
    bool found = false;
    // Descriptors 0 to 2 are the standard streams, so the scan starts at 3. readlink does not end
    // its result with a NUL, so only n bytes are compared.
    for (int fd = 3; fd < 1024 && !found; ++fd) {
        char link[64], target[512];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0 && std::string(target, n) == dir / "f") {
            found = true;
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace postern
