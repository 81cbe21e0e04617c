/*
 * Runs the built `postern-client` binary's `download` command against a loopback HTTP server. For
 * each argument set it checks the process exit code and exactly what the command printed to
 * standard output. All cases share one base folder, so the file stored by the first case must
 * survive the failing cases that follow.
 */
#include "TestHttpServer.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

using namespace net_tests;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;

TEST(ClientDownload, StoresTheDocumentAndReportsTheStatus) {
    std::string client = std::string(POSTERN_BINARY_DIR) + "/bin/postern-client";
    // Configurations that do not build the client skip this test instead of failing it.
    if (!testing_support::FileExists(client))
        GTEST_SKIP() << "postern-client is not built in this configuration";
    TestHttpServer server;
    ASSERT_TRUE(server.Running());
    TempDir base;
    struct Case {
        std::string arguments;
        int exitCode;
        std::string output;
    } cases[] = {
        {server.Url("/redirect") + " --base " + base.Path(), 0,
         "status: Ok (0)\nstored: " + (base / "notice.dat") + "\n"},
        {server.Url("/empty") + " --base " + base.Path(), 1, "status: EmptyReply (5)\n"},
        {server.Url("/slow/2000") + " --base " + base.Path() + " --timeout 1", 3, ""},
        {"", 2, ""},
        {server.Url("/ok") + " --base " + (base / "missing-folder"), 2, ""},
    };
    // Exit codes seen here: 0 stored, 1 empty reply, 2 for no URL or a missing folder, 3 on a
    // timeout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string output;
        // Standard error is discarded, so only the standard output text is compared.
        EXPECT_EQ(RunCommand(client + " download " + c.arguments + " 2>/dev/null", &output), c.exitCode);
        EXPECT_EQ(output, c.output);
    }
    // The failures after the first download left its document in place.
    EXPECT_EQ(ReadFile(base / "notice.dat"), "hello from the test server\n");
}
