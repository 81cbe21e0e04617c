/*
 * Tests the credential store functions against a live session bus, and checks their failure paths
 * by re-running this test binary as a child whose bus address is missing or never answers. The
 * child runs a single CredentialStoreChild test with its own home, runtime, config, data and state
 * folders. An environment variable marks the child, so those tests skip in a normal run. The
 * parent judges the child by its exit status and, for the missing service, by searching the
 * child's folders for the secret.
 */
#include "platform/store/CredentialStore.h"

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace postern::platform;
using testing_support::RunCommand;
using testing_support::TempDir;

namespace {

bool HaveSessionBus() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

// Runs one of the child tests below in a fresh process whose session bus is the given address and
// whose home and runtime folders are the given folder, so that nothing the child does reaches the
// service the other tests use.
int RunChild(const std::string& test, const std::string& busAddress, const TempDir& home) {
    // The child is this same test binary, found under the build's binary folder.
    std::string self = std::string(POSTERN_BINARY_DIR) + "/bin/accounts_tests";
    std::string env = "env -u DISPLAY POSTERN_TEST_CREDENTIAL_CHILD=1 DBUS_SESSION_BUS_ADDRESS='" +
                      busAddress + "' HOME=" + home.Path() + " XDG_RUNTIME_DIR=" + home.Path() +
                      " XDG_CONFIG_HOME=" + home.Path() + "/config XDG_DATA_HOME=" + home.Path() +
                      "/data XDG_STATE_HOME=" + home.Path() + "/state ";
    // timeout ends a hanging child after 30 seconds with a nonzero status; output is discarded, so
    // the parent sees only that status.
    return RunCommand("timeout 30 " + env + self + " --gtest_filter=CredentialStoreChild." + test +
                      " >/dev/null 2>&1");
}

bool IsChild() {
    return std::getenv("POSTERN_TEST_CREDENTIAL_CHILD") != nullptr;
}

// A distinctive value, so the parent's grep finds it only if the child wrote it somewhere.
constexpr const char* ChildSecret = "child-secret-7f3a9c";

} // namespace

TEST(CredentialStore, WritesReadsReplacesAndDeletesByTarget) {
    if (!HaveSessionBus())
        GTEST_SKIP() << "no session bus (run through scripts/with-test-session)";
    // The process id keeps these targets apart from other runs.
    const std::string target = "postern-test:" + std::to_string(getpid());
    const std::string other = target + "-other";
    std::string reason;
    ASSERT_TRUE(CredWrite(target, "first secret", &reason)) << reason;
    ASSERT_TRUE(CredWrite(other, "other secret", &reason)) << reason;
    // Writing an existing target replaces its secret, as the read below shows.
    ASSERT_TRUE(CredWrite(target, "second secret", &reason)) << reason;

    std::string secret;
    ASSERT_EQ(CredentialLookup::Found, CredRead(target, secret, &reason)) << reason;
    EXPECT_EQ("second secret", secret);
    ASSERT_EQ(CredentialLookup::Found, CredRead(other, secret, &reason)) << reason;
    EXPECT_EQ("other secret", secret);

    EXPECT_TRUE(CredDelete(target));
    // A NotFound read must leave the output string as it was.
    secret = "unchanged";
    EXPECT_EQ(CredentialLookup::NotFound, CredRead(target, secret));
    EXPECT_EQ("unchanged", secret);
    EXPECT_TRUE(CredDelete(target)); // deleting what is not there is no failure
    EXPECT_EQ(CredentialLookup::Found, CredRead(other, secret));
    EXPECT_TRUE(CredDelete(other));
}

TEST(CredentialStore, WithoutAServiceNothingIsRemembered) {
    TempDir home;
    // The bus address names a socket that does not exist.
    ASSERT_EQ(0, RunChild("NoService", "unix:path=" + home.Path() + "/no-such-bus", home));
    // The failed write left the secret nowhere in the child's home, configuration or state folders.
    EXPECT_NE(0, RunCommand(std::string("grep -r -q ") + ChildSecret + " " + home.Path()));
}

TEST(CredentialStore, ABusThatNeverAnswersIsCutOff) {
    TempDir home;
    std::string path = home / "silent-bus";
    // A socket that listens but never accepts: connections land in the backlog and no reply ever
    // comes.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 8)); // connections are queued and never answered
    // The child must fail within its own timeout rather than hang until the outer 30 seconds.
    EXPECT_EQ(0, RunChild("SilentBus", "unix:path=" + path, home));
    close(listener);
}

TEST(CredentialStoreChild, NoService) {
    if (!IsChild())
        GTEST_SKIP() << "runs only as a child of WithoutAServiceNothingIsRemembered";
    std::string reason;
    EXPECT_FALSE(CredWrite("postern-test:child", ChildSecret, &reason));
    EXPECT_FALSE(reason.empty());
    std::string secret;
    EXPECT_EQ(CredentialLookup::Failed, CredRead("postern-test:child", secret));
    EXPECT_TRUE(secret.empty());
}

TEST(CredentialStoreChild, SilentBus) {
    if (!IsChild())
        GTEST_SKIP() << "runs only as a child of ABusThatNeverAnswersIsCutOff";
    // A 200 ms limit on waiting for a reply makes both calls fail long before the parent's
    // 30-second limit.
    SetCredentialTimeoutMs(200);
    std::string reason, secret;
    EXPECT_FALSE(CredWrite("postern-test:silent", ChildSecret, &reason));
    EXPECT_EQ(CredentialLookup::Failed, CredRead("postern-test:silent", secret));
}
