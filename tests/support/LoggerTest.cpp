/*
 * Tests the Logger class and the global OpenLog, LogMessage, CloseLog and GetLogger functions
 * against log files written beside the test program. The LoggerTest fixture gives each test a base
 * name made from the test name and process id. It replaces message boxes with a handler that
 * records each request and answers IDOK. In TearDown it closes the global log, clears the handler
 * and removes files 0 to 3 of that name. Tests read the files back and split them with Lines, and
 * the fallback test reruns two disabled LoggerChild tests as an unprivileged user in a child
 * process.
 */
#include "support/Logger.h"

#include "common/TempDir.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"
#include "platform/window/MessageBox.h"
#include "support/SupportStartup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

namespace postern {
namespace {

using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;

// Splits on '\n' without keeping it. A trailing newline adds no empty entry, so an empty text
// gives no lines and both "a\nb" and "a\nb\n" give two.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every test opens its own files (beside the test program) under a name no other test uses, and
// removes them afterwards.
class LoggerTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps two runs of this program at once from sharing a file.
        baseName_ = std::string("logtest_") + info->name() + "_" + std::to_string(getpid());
        // Answering IDOK at once means no box waits for a person, while boxes_ lets tests count
        // the warnings and errors shown.
        platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& box) {
            boxes_.push_back(box);
            return platform::IDOK;
        });
    }
    void TearDown() override {
        // The log is closed before its files are removed, so a test that left it open still
        // releases it here.
        CloseLog();
        platform::SetMessageBoxHandler(nullptr);
        std::string folder = platform::DirectoryOf(platform::GetExecutablePath());
        for (int i = 0; i < 4; ++i)
            unlink((folder + baseName_ + "_" + std::to_string(i) + ".log").c_str());
    }
    std::string FilePath(int index) const {
        // The folder string is joined to the base name with no separator added, so DirectoryOf's
        // result must already end in one.
        return platform::DirectoryOf(platform::GetExecutablePath()) + baseName_ + "_" +
               std::to_string(index) + ".log";
    }

    std::string baseName_;
    std::vector<platform::MessageBoxRequest> boxes_;
};

TEST_F(LoggerTest, NothingHappensBeforeOpenOrAfterClose) {
    // A line logged with no log open is dropped: the file later holds only the line logged while
    // it was open.
    LogMessage(Trace, "before %d", 1);
    EXPECT_EQ(nullptr, GetLogger());
    ASSERT_TRUE(OpenLog(baseName_.c_str()));
    // OpenLog succeeds while a log is already open but keeps the first one, so the next line goes
    // to the first file and no "another" file appears.
    ASSERT_TRUE(OpenLog("another")) << "a second open keeps the first logger";
    LogMessage(Trace, "during %d", 2);
    CloseLog();
    LogMessage(Trace, "after %d", 3);
    std::vector<std::string> lines = Lines(ReadFile(FilePath(0)));
    ASSERT_EQ(1u, lines.size());
    // The text after the first "] " is the message itself.
    EXPECT_EQ("during 2", lines[0].substr(lines[0].find("] ") + 2));
    EXPECT_FALSE(testing_support::FileExists(platform::DirectoryOf(FilePath(0)) + "another_0.log"));
}

TEST_F(LoggerTest, LinesCarryTheTimeAndMessagesAreCutAt8191Characters) {
    ASSERT_TRUE(OpenLog(baseName_.c_str()));
    std::string exact(8191, 'e');
    std::string longer(9000, 'l');
    // 8191 characters pass whole, while the 9000 below are cut to their first 8191.
    LogMessage(Trace, "%s", exact.c_str());
    LogMessage(Trace, "%s", longer.c_str());
    CloseLog();
    std::vector<std::string> lines = Lines(ReadFile(FilePath(0)));
    ASSERT_EQ(2u, lines.size());
    for (const auto& line : lines) {
        // Each line begins with an 11-character prefix: '[' at 0, ':' at 3 and 6, and "] " at 9
        // and 10, so the message starts at index 11.
        ASSERT_GE(line.size(), 11u);
        EXPECT_EQ('[', line[0]);
        EXPECT_EQ(':', line[3]);
        EXPECT_EQ(':', line[6]);
        EXPECT_EQ("] ", line.substr(9, 2));
    }
    EXPECT_EQ(exact, lines[0].substr(11));
    EXPECT_EQ(std::string(8191, 'l'), lines[1].substr(11));
}

TEST_F(LoggerTest, The3601stLineStartsTheSecondFile) {
    // The counter is reset before opening so that the file switch is counted from this test's
    // first line.
    Logger::ResetFlushCounter();
    ASSERT_TRUE(OpenLog(baseName_.c_str()));
    for (int i = 1; i <= 3602; ++i)
        LogMessage(Trace, "line %d", i);
    CloseLog();
    std::string secondName = baseName_ + "_1.log";
    std::vector<std::string> first = Lines(ReadFile(FilePath(0)));
    std::vector<std::string> second = Lines(ReadFile(FilePath(1)));
    // The first file holds messages 1 to 3600 and then one closing line naming the next file, 3601
    // lines in all. The second file opens with a line naming itself, followed by messages 3601 and
    // 3602.
    ASSERT_EQ(3601u, first.size());
    EXPECT_EQ("line 3600", first[3599].substr(11));
    EXPECT_NE(std::string::npos, first[3600].find(secondName)) << "closing line names the next file";
    ASSERT_EQ(3u, second.size());
    EXPECT_NE(std::string::npos, second[0].find(secondName)) << "opening line names the file";
    EXPECT_EQ("line 3601", second[1].substr(11));
    EXPECT_EQ("line 3602", second[2].substr(11));
}

TEST_F(LoggerTest, WarningsAndErrorsAlsoShowABox) {
    ASSERT_TRUE(OpenLog(baseName_.c_str()));
    LogMessage(Trace, "trace");
    LogMessage(Warning, "careful");
    // Level 5 gives an error box, and 0x100, whose low byte is zero, counts as a trace. So only
    // two boxes appear, yet all four lines are logged.
    LogMessage(5, "broken");
    LogMessage(0x100, "low byte zero is a trace");
    CloseLog();
    ASSERT_EQ(2u, boxes_.size());
    EXPECT_EQ("careful", boxes_[0].text);
    EXPECT_EQ(platform::MB_ICONWARNING, boxes_[0].type);
    EXPECT_EQ("broken", boxes_[1].text);
    EXPECT_EQ(platform::MB_ICONERROR, boxes_[1].type);
    EXPECT_EQ(4u, Lines(ReadFile(FilePath(0))).size());
}

// The box of a warning may run a message loop of its own, in which the window's work goes on and
// logs: the log takes lines meanwhile, from this thread and from others.
TEST_F(LoggerTest, LinesLoggedWhileABoxIsOpenAreTaken) {
    ASSERT_TRUE(OpenLog(baseName_.c_str()));
    bool otherThreadDone = false;
    // Outside the box: a line that must wait for the box is only joined once the box is over.
    std::future<void> other;
    // This handler replaces the fixture's, so boxes_ stays empty in this test; TearDown still
    // clears it.
    platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest&) {
        // If the other thread's line had to wait for the box to close, this wait would time out
        // after 5 seconds and the line from the box's loop would be skipped.
        other = std::async(std::launch::async, [] { LogMessage(Trace, "from another thread"); });
        otherThreadDone = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (otherThreadDone)
            LogMessage(Trace, "from the loop of the box");
        return platform::IDOK;
    });
    LogMessage(Warning, "careful");
    // The task may still be running if the wait timed out, so waiting here keeps CloseLog from
    // racing its line.
    other.wait();
    CloseLog();
    EXPECT_TRUE(otherThreadDone) << "a line logged while the box was open waited for the box";
    std::string text = ReadFile(FilePath(0));
    for (const char* line : {"careful", "from another thread", "from the loop of the box"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
}

TEST_F(LoggerTest, EmptyBaseNameNamesFilesAfterTheModule) {
    Logger logger;
    // An empty base name takes the name of the test program's module, and the last argument
    // flushes every line. FileName gives only the name, while CurrentPath gives the full path,
    // which is removed by hand because TearDown only removes files under baseName_.
    ASSERT_TRUE(logger.Open(nullptr, "", true));
    EXPECT_EQ("support_tests_0.log", logger.FileName(0));
    std::string path = logger.CurrentPath();
    logger.Close();
    unlink(path.c_str());
}

TEST_F(LoggerTest, FormattingAndFlushing) {
    Logger logger;
    ASSERT_TRUE(logger.Open(nullptr, baseName_.c_str(), false));
    logger.Write(Trace, "held in the buffer");
    EXPECT_EQ("", ReadFile(FilePath(0))) << "without flushEveryLine the line waits for a flush";
    logger.Flush();
    EXPECT_NE(std::string::npos, ReadFile(FilePath(0)).find("held in the buffer"));
    logger.Write(Trace, "dropped");
    logger.Close();
    // A buffered line is lost on Close unless Flush ran first.
    EXPECT_EQ(std::string::npos, ReadFile(FilePath(0)).find("dropped")) << "Close does not write the buffer";
}

// Runs one disabled child test of this program as the unprivileged user 65534 with the given state
// folder: the test program's folder is then not writable, as in a system-wide install. True when that
// one test ran and passed.
bool RunChildAsNobody(const std::string& stateHome, const std::string& test) {
    // setpriv sets the real and effective ids to 65534 and drops supplementary groups. HOME points
    // nowhere, so only XDG_STATE_HOME can serve as a fallback folder, and 2>&1 puts the child's
    // errors into output.
    std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups env XDG_STATE_HOME='" +
                          stateHome + "' HOME=/nonexistent '" + platform::GetExecutablePath() +
                          "' --gtest_also_run_disabled_tests --gtest_filter=LoggerChild." + test + " 2>&1";
    std::string output;
    int status = RunCommand(command, &output);
    EXPECT_EQ(0, status) << output;
    // Exit status 0 alone is not enough, since a filter matching no test also exits 0. The summary
    // line proves that exactly one test ran and passed.
    return status == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos;
}

// The two child halves are disabled so that only LoggerFallback runs them, in its child process.
// A link planted where the log file goes never makes the log append to the file it points at.
TEST_F(LoggerTest, APlantedLinkIsNotFollowed) {
    TempDir elsewhere;
    std::string target = elsewhere / "target";
    testing_support::WriteFile(target, "untouched\n");
    // The link sits at the log's own path, so Open meets it instead of creating a new file.
    // TearDown's unlink later removes the link, not the target.
    ASSERT_EQ(0, symlink(target.c_str(), FilePath(0).c_str()));
    Logger logger;
    // Open refuses the link, and the Write and Flush on the unopened logger leave the target's
    // contents as they were.
    EXPECT_FALSE(logger.Open(nullptr, baseName_.c_str(), true));
    logger.Write(Trace, "secret-free line");
    logger.Flush();
    EXPECT_EQ("untouched\n", ReadFile(target));
}

TEST(LoggerChild, DISABLED_OpensInTheStateFolder) {
    // Checks the premise first: as user 65534 the program's own folder is unwritable, so the file
    // can only land under XDG_STATE_HOME.
    ASSERT_FALSE(platform::IsDirectoryWritable(platform::DirectoryOf(platform::GetExecutablePath())));
    ASSERT_TRUE(OpenLog("fallback"));
    LogMessage(Trace, "in the state folder");
    CloseLog();
}

TEST(LoggerChild, DISABLED_FailsWithABox) {
    int boxes = 0;
    platform::SetMessageBoxHandler(
        [&](const platform::MessageBoxRequest&) { return ++boxes, platform::IDOK; });
    // With no writable folder the open fails, shows exactly one box and leaves no global logger.
    // The line after it exercises logging with none.
    EXPECT_FALSE(OpenLog("fallback"));
    EXPECT_EQ(1, boxes);
    EXPECT_EQ(nullptr, GetLogger());
    LogMessage(Trace, "goes nowhere");
}

TEST(LoggerFallback, UnwritableModuleFolderUsesTheStateFolderOrFails) {
    // Acting as another user needs root and setpriv; without them the test is skipped instead of
    // failing.
    if (getuid() != 0 || !testing_support::HaveProgram("setpriv"))
        GTEST_SKIP() << "needs root and setpriv to act as an unprivileged user";
    TempDir state;
    // 0777 lets user 65534 create the postern folder inside this root-owned folder.
    chmod(state.Path().c_str(), 0777);
    EXPECT_TRUE(RunChildAsNobody(state.Path(), "DISABLED_OpensInTheStateFolder"));
    // The child put its file in a postern subfolder of the state folder, named after the base name
    // with index 0.
    EXPECT_NE(std::string::npos, ReadFile(state / "postern/fallback_0.log").find("in the state folder"));

    TempDir locked; // root-owned 0700: the unprivileged user can create nothing there
    EXPECT_TRUE(RunChildAsNobody(locked.Path(), "DISABLED_FailsWithABox"));
}

} // namespace
} // namespace postern
