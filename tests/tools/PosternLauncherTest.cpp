// postern-launcher run as a user would: its options, its scripts and what it reports.
#include "common/TempDir.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

const std::string Launcher = POSTERN_BINARY_DIR "/bin/postern-launcher";

class PosternLauncherTest : public testing::Test {
protected:
    ToolRun Launch(const std::string& arguments) {
        return RunTool(dir_, Launcher, arguments, "env -u DISPLAY");
    }
    TempDir dir_;
};

TEST_F(PosternLauncherTest, MalformedScriptsAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"# comment\n\nclick 10\n", "script.txt:3: click needs two whole numbers"},
        {"click 10 20\nclick x 20\n", "script.txt:2: click needs two whole numbers"},
        {"type\n", "script.txt:1: type needs a text"},
        {"key\n", "script.txt:1: key needs one key name"},
        {"key Tab Return\n", "script.txt:1: key needs one key name"},
        {"wait-event\n", "script.txt:1: wait-event needs an event name"},
        {"wait-event shown soon\n", "script.txt:1: wait-event needs an event name"},
        {"sleep -5\n", "script.txt:1: sleep needs a number of milliseconds"},
        {"sleep 10ms\n", "script.txt:1: sleep needs a number of milliseconds"},
        {"shot\n", "script.txt:1: shot needs one path"},
        {"key Tab\r\npress Tab\r\n", "script.txt:2: unknown step \"press\""},
    };
    for (const Case& c : cases) {
        WriteFile(dir_ / "script.txt", c.script);
        ToolRun run = Launch("--library /nonexistent/libpostern.so.1 --script script.txt");
        EXPECT_EQ(run.status, 2) << c.script;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.script << run.err;
    }
}

TEST_F(PosternLauncherTest, WrongUseAndMissingPiecesHaveTheirExitCodes) {
    EXPECT_EQ(Launch("--platform wayland").status, 2);
    EXPECT_EQ(Launch("--title").status, 2);
    EXPECT_EQ(Launch("--frobnicate 1").status, 2);
    EXPECT_EQ(Launch("--script absent.txt").status, 2);
    ToolRun run = Launch("--library /nonexistent/libpostern.so.1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("/nonexistent/libpostern.so.1"), std::string::npos) << run.err;
    // Without an X display the real one cannot open.
    run = Launch("--platform gtk");
    EXPECT_EQ(run.status, 1) << run.err;
}

} // namespace
