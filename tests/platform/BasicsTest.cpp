#include "common/TempDir.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "platform/os/ManualResetEvent.h"
#include "platform/window/MessageBox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace postern::platform {
namespace {

using testing_support::TempDir;

TEST(ManualResetEvent, StaysSetUntilReset) {
    ManualResetEvent event;
    EXPECT_FALSE(event.Wait(10));
    std::thread setter([&] { event.Set(); });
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
    EXPECT_GE(GetTickCount64() - before, 19u);
    EXPECT_GE(QueryPerformanceCounter() - counter, QueryPerformanceFrequency() / 100);
}

TEST(MessageBox, DefaultAnswersTheFirstButtonAndAHandlerTakesOver) {
    EXPECT_EQ(IDOK, MessageBox(WindowHandle::None, "text", "caption", MB_OK | MB_ICONERROR));
    EXPECT_EQ(IDYES, MessageBox(WindowHandle::None, "text", "caption", MB_YESNO));
    MessageBoxRequest seen{};
    SetMessageBoxHandler([&](const MessageBoxRequest& request) {
        seen = request;
        return IDNO;
    });
    EXPECT_EQ(IDNO, MessageBox(WindowHandle{42}, "question", "title", MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(WindowHandle{42}, seen.owner);
    EXPECT_EQ("question", seen.text);
    EXPECT_EQ("title", seen.caption);
    EXPECT_EQ(MB_YESNO | MB_ICONQUESTION, seen.type);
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
    EXPECT_EQ(0600u, info.st_mode & 0777);
    std::string listing;
    testing_support::RunCommand("ls -A '" + dir.Path() + "'", &listing);
    EXPECT_EQ("settings\n", listing);
    // A name as long as a folder takes: the temporary file beside it has a short name of its own.
    EXPECT_TRUE(WriteFileAtomically(dir / std::string(255, 'x'), "z"));
    EXPECT_FALSE(WriteFileAtomically(dir / "missing-folder/x", "y"));
    EXPECT_FALSE(ReadWholeFile(dir / "missing", bytes));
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
    small.rlim_cur = 64 * 1024;
    // Past the limit write() fails with EFBIG instead of the process being stopped by SIGXFSZ.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGXFSZ, &ignore, &previous));
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    bool written = WriteFileAtomically(path, std::string(1024 * 1024, 'n'));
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
    const char* saved = std::getenv("XDG_STATE_HOME");
    std::string savedValue = saved ? saved : "";
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    std::string folder = UserStateDirectory();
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
    EXPECT_EQ("/a/b/", DirectoryOf("/a/b/c"));
    EXPECT_EQ("", DirectoryOf("c"));
}

} // namespace
} // namespace postern::platform
