/*
 * Checks the small platform pieces: a manual-reset event shared by two threads, the tick and
 * performance counters, the message box with and without a handler, atomic file writes, and the
 * private per-user state directory. The atomic-write tests cover replacement, leaving unchanged
 * files alone, and a write that fails part-way. Tests that change process-wide state restore it
 * before their final checks so later tests see the defaults. That state is the message box
 * handler, the file size limit, the SIGXFSZ disposition and XDG_STATE_HOME.
 */
#include "common/TempDir.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "platform/os/ManualResetEvent.h"
#include "platform/window/MessageBox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace postern::platform {
namespace {

using testing_support::TempDir;

TEST(ManualResetEvent, StaysSetUntilReset) {
    ManualResetEvent event;
    // Nothing has set the event yet, so a 10 ms wait times out and returns false.
    EXPECT_FALSE(event.Wait(10));
    std::thread setter([&] { event.Set(); });
    // With no time-out the wait blocks until the other thread calls Set.
    EXPECT_TRUE(event.Wait());
    setter.join();
    EXPECT_TRUE(event.Wait(0)) << "every waiter passes while set";
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Clock, CountersMoveForward) {
    uint64_t before = GetTickCount64();
    int64_t counter = QueryPerformanceCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The check asks for 19 ms rather than 20, leaving a millisecond of slack for how the tick
    // count rounds.
    EXPECT_GE(GetTickCount64() - before, 19u);
    // The frequency divided by 100 is the count for 10 ms, half the sleep, so the check holds even
    // with a coarse counter.
    EXPECT_GE(QueryPerformanceCounter() - counter, QueryPerformanceFrequency() / 100);
}

TEST(MessageBox, DefaultAnswersTheFirstButtonAndAHandlerTakesOver) {
    // With no handler installed the box answers with its first button: IDOK for MB_OK and IDYES
    // for MB_YESNO.
    EXPECT_EQ(IDOK, MessageBox(WindowHandle::None, "text", "caption", MB_OK | MB_ICONERROR));
    EXPECT_EQ(IDYES, MessageBox(WindowHandle::None, "text", "caption", MB_YESNO));
    MessageBoxRequest seen{};
    SetMessageBoxHandler([&](const MessageBoxRequest& request) {
        seen = request;
        return IDNO;
    });
    // The handler receives the request as passed (owner, text, caption and type flags), and its
    // answer becomes the return value.
    EXPECT_EQ(IDNO, MessageBox(WindowHandle{42}, "question", "title", MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(WindowHandle{42}, seen.owner);
    EXPECT_EQ("question", seen.text);
    EXPECT_EQ("title", seen.caption);
    EXPECT_EQ(MB_YESNO | MB_ICONQUESTION, seen.type);
    // Clearing the handler brings back the default answers for the tests that follow.
    SetMessageBoxHandler(nullptr);
}

TEST(FileSystem, AtomicWriteReplacesWholeFilesAndLeavesNoTemporary) {
    TempDir dir;
    std::string path = dir / "settings";
    ASSERT_TRUE(WriteFileAtomically(path, "first"));
    ASSERT_TRUE(WriteFileAtomically(path, "second, longer"));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ("second, longer", bytes);
    struct stat info {};
    ASSERT_EQ(0, stat(path.c_str(), &info));
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(0600u, info.st_mode & 0777);
    std::string listing;
    testing_support::RunCommand("ls -A '" + dir.Path() + "'", &listing);
    // Only the target name remains in the folder, so no temporary file was left behind.
    EXPECT_EQ("settings\n", listing);
    // A name as long as a folder takes: the temporary file beside it has a short name of its own.
    EXPECT_TRUE(WriteFileAtomically(dir / std::string(255, 'x'), "z"));
    // The write fails rather than creating the missing folder.
    EXPECT_FALSE(WriteFileAtomically(dir / "missing-folder/x", "y"));
    EXPECT_FALSE(ReadWholeFile(dir / "missing", bytes));
}

// A file that already holds the very bytes is left in place (no flush of a new copy to the disk);
// anything that a replacement would change still gets one: other bytes, another mode, a link.
TEST(FileSystem, AtomicWriteReplacesOnlyWhatWouldChange) {
    TempDir dir;
    std::string path = dir / "history";
    auto inode = [](const std::string& file) {
        struct stat info {};
        // lstat is used rather than stat so a symbolic link's own inode is seen; 0 stands for a
        // missing file.
        return lstat(file.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    ASSERT_TRUE(WriteFileAtomically(path, "same"));
    ino_t first = inode(path);
    ASSERT_TRUE(WriteFileAtomically(path, "same"));
    // The inode is the same, so the file was not replaced.
    EXPECT_EQ(first, inode(path)) << "unchanged bytes are not written again";

    struct Case {
        const char* what;
        std::function<void()> before; // makes the file differ from what the write leaves
        const char* bytes;
    };
    std::string other = dir / "other";
    std::string alias = dir / "alias";
    // The cases run in order, each changing the file that the one before it left. After every
    // write the path must have a new inode, be a regular file and have mode 0600.
    std::vector<Case> cases = {
        {"other bytes of the same length", [] {}, "SAME"},
        {"a longer text", [] {}, "SAME and more"},
        {"another mode", [&] { chmod(path.c_str(), 0644); }, "SAME and more"},
        {"a second name", [&] { link(path.c_str(), alias.c_str()); }, "SAME and more"},
        {"a symbolic link to the same bytes",
         [&] {
             WriteFileAtomically(other, "SAME and more");
             unlink(path.c_str());
             // The path becomes a symbolic link to a file with identical bytes. The write still
             // puts a regular file in place of the link instead of writing through it.
             symlink(other.c_str(), path.c_str());
         },
         "SAME and more"},
    };
    for (const Case& c : cases) {
        c.before();
        ino_t before = inode(path);
        ASSERT_TRUE(WriteFileAtomically(path, c.bytes)) << c.what;
        struct stat info {};
        ASSERT_EQ(0, lstat(path.c_str(), &info)) << c.what;
        EXPECT_NE(before, info.st_ino) << c.what;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what;
        EXPECT_EQ(0600u, info.st_mode & 0777) << c.what;
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(path, bytes)) << c.what;
        EXPECT_EQ(c.bytes, bytes) << c.what;
    }
    std::string aliased, target;
    ASSERT_TRUE(ReadWholeFile(alias, aliased));
    EXPECT_EQ("SAME and more", aliased) << "the second name keeps the bytes it had";
    ASSERT_TRUE(ReadWholeFile(other, target));
    EXPECT_EQ("SAME and more", target);
}

// A write that fails part-way (here the file size limit, as a full disk would) must report failure
// and leave the old file as it was, with no temporary beside it.
TEST(FileSystem, AtomicWriteThatFailsPartWayKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir / "settings";
    ASSERT_TRUE(WriteFileAtomically(path, "old contents"));

    struct rlimit saved {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit small = saved;
    // 64 KiB is far below the 1 MiB write, so the write hits the limit part-way through.
    small.rlim_cur = 64 * 1024;
    // Past the limit write() fails with EFBIG instead of the process being stopped by SIGXFSZ.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGXFSZ, &ignore, &previous));
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    bool written = WriteFileAtomically(path, std::string(1024 * 1024, 'n'));
    // The limit and signal handler are restored straight after the write, before any check, so a
    // failed expectation cannot leave them in force for later tests.
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(written);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ("old contents", bytes);
    std::string listing;
    testing_support::RunCommand("ls -A '" + dir.Path() + "'", &listing);
    EXPECT_EQ("settings\n", listing);
}

TEST(FileSystem, StateDirectoryIsPrivate) {
    TempDir dir;
    // The old value is saved so it can be put back afterwards, or the variable removed if it was
    // unset.
    const char* saved = std::getenv("XDG_STATE_HOME");
    std::string savedValue = saved ? saved : "";
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    std::string folder = UserStateDirectory();
    // The folder is XDG_STATE_HOME followed by "postern/", with a trailing slash, and it is
    // created with mode 0700.
    EXPECT_EQ(dir / "state/postern/", folder);
    struct stat info {};
    ASSERT_EQ(0, stat(folder.c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777);
    EXPECT_TRUE(IsDirectoryWritable(folder));
    EXPECT_FALSE(IsDirectoryWritable(dir / "nope"));
    if (saved)
        setenv("XDG_STATE_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    // DirectoryOf keeps the trailing slash, and a bare name has no directory part, so it gives an
    // empty string.
    EXPECT_EQ("/a/b/", DirectoryOf("/a/b/c"));
    EXPECT_EQ("", DirectoryOf("c"));
}

} // namespace
} // namespace postern::platform
