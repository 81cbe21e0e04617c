// postern-pack driven as a user would: packages made by zip, output compared byte for byte.
#include "common/TempDir.h"
#include "common/ZipFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testing_support;

namespace {

// The path of the built postern-pack, joined from literals at compile time.
const std::string Tool = POSTERN_BINARY_DIR "/bin/postern-pack";

class PosternPackTest : public testing::Test {
protected:
    // first.zip holds its members out of alphabetical order, so listing shows stored order.
    // second.zip shares same.txt with other content, to test which package wins.
    void SetUp() override {
        MakeZip(dir_.Path(), dir_ / "first.zip",
                {{"zeta.txt", "z"},
                 {"Skin/Logo.bin", binary_},
                 {"alpha.txt", "from first"},
                 {"same.txt", "first"}});
        MakeZip(dir_.Path(), dir_ / "second.zip", {{"same.txt", "second"}});
        MakeZip(dir_.Path(), dir_ / "locked.zip", {{"secret.txt", "hidden words"}}, {"open sesame", false});
    }

    // Runs the tool from the temporary folder with the arguments (already quoted as needed).
    ToolRun Pack(const std::string& arguments, const std::string& environment = "") {
        return RunTool(dir_, Tool, arguments, "env -u POSTERN_PACK_PASSWORD " + environment);
    }

    TempDir dir_;
    // Members are initialised before SetUp runs, so these bytes are ready for Skin/Logo.bin and
    // for the byte-for-byte check in cat.
    const std::string binary_ = RandomBytes(42, 70000);
};

TEST_F(PosternPackTest, ListsMembersInPackageOrder) {
    ToolRun run = Pack("list first.zip");
    EXPECT_EQ(0, run.status) << run.err;
    // The names come out in the order they were added, not sorted.
    EXPECT_EQ("zeta.txt\nSkin/Logo.bin\nalpha.txt\nsame.txt\n", run.out);
    EXPECT_EQ(1, Pack("list absent.zip").status);
    EXPECT_EQ(2, Pack("list").status);
}

TEST_F(PosternPackTest, CatWritesTheResourceAsTheLibraryFindsIt) {
    struct Case {
        const char* arguments;
        std::string expected;
    };
    std::filesystem::create_directories(dir_ / "base");
    WriteFile(dir_ / "base/alpha.txt", "from disk");
    const Case cases[] = {
        {"cat first.zip -- skin\\\\LOGO.BIN", binary_},
        {"cat first.zip second.zip -- same.txt", "second"},
        {"cat second.zip first.zip -- SAME.TXT", "first"},
        {"cat first.zip -- alpha.txt", "from first"},
        {"cat --base base first.zip -- alpha.txt", "from disk"},
        {"cat --base base --disk-only first.zip -- alpha.txt", "from disk"},
        {"cat --password 'open sesame' locked.zip -- secret.txt", "hidden words"},
        {"cat -- base/alpha.txt", "from disk"},
    };
    for (const Case& c : cases) {
        ToolRun run = Pack(c.arguments);
        EXPECT_EQ(0, run.status) << c.arguments << ": " << run.err;
        EXPECT_EQ(c.expected, run.out) << c.arguments;
    }
    ToolRun fromEnvironment = Pack("cat locked.zip -- secret.txt", "POSTERN_PACK_PASSWORD='open sesame'");
    EXPECT_EQ(0, fromEnvironment.status) << fromEnvironment.err;
    EXPECT_EQ("hidden words", fromEnvironment.out);
}

// Every failure leaves standard output empty, so no partial resource is written.
TEST_F(PosternPackTest, FailuresAndBadUsage) {
    struct Case {
        const char* arguments;
        int status;
        const char* reason; // expected on standard error
    };
    const Case cases[] = {
        {"cat first.zip -- missing.txt", 1, "not found"},
        {"cat --disk-only first.zip -- zeta.txt", 1, "not found on disk"},
        // Not "wrong password" for certain: one wrong password in 256 passes the header check.
        {"cat --password wrong locked.zip -- secret.txt", 1, "cannot read secret.txt"},
        {"cat locked.zip -- secret.txt", 1, "no password"},
        {"cat absent.zip -- zeta.txt", 1, "cannot open package"},
        {"cat first.zip FIRST.ZIP -- zeta.txt", 1, "already registered"},
        {"cat --base nowhere first.zip -- zeta.txt", 1, "not a folder"},
        {"cat first.zip zeta.txt", 2, "usage"},
        {"cat first.zip -- a b", 2, "usage"},
        {"cat --bogus first.zip -- zeta.txt", 2, "unknown option"},
        {"cat first.zip --password", 2, "usage"},
        {"frobnicate", 2, "unknown command"},
        {"", 2, "usage"},
    };
    for (const Case& c : cases) {
        ToolRun run = Pack(c.arguments);
        EXPECT_EQ(c.status, run.status) << c.arguments;
        EXPECT_NE(std::string::npos, run.err.find(c.reason)) << c.arguments << ": " << run.err;
        EXPECT_EQ("", run.out) << c.arguments;
    }
}

} // namespace
