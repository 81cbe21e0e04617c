// Opening web addresses: the opener gets the address as one argument, and only web addresses.
#include "platform/os/Shell.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace postern::platform;
using testing_support::TempDir;

// A stand-in xdg-open first on PATH that writes its arguments, one per line, into a pipe the test
// reads; reading blocks until the stand-in has run, so no waiting on the clock is needed.
class StandInOpener {
public:
    StandInOpener() : savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        pipe_ = dir_ / "arguments";
        EXPECT_EQ(0, mkfifo(pipe_.c_str(), 0600));
        std::string script = dir_ / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"[$a]\"; done > '" << pipe_
                              << "'\n";
        chmod(script.c_str(), 0755);
        setenv("PATH", (dir_.Path() + ":" + savedPath_).c_str(), 1);
    }
    ~StandInOpener() { setenv("PATH", savedPath_.c_str(), 1); }
    std::string Arguments() {
        std::ifstream in(pipe_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    TempDir dir_;
    std::string pipe_;
    std::string savedPath_;
};

TEST(Shell, TheAddressReachesTheOpenerAsOneArgument) {
    StandInOpener opener;
    const char* addresses[] = {
        "https://example.test/account?a=1&b=2",
        "http://example.test/a b;touch /tmp/x 'q' \"d\" $(id) `id`",
        "HTTPS://example.test/upper",
    };
    for (const char* address : addresses) {
        ASSERT_TRUE(OpenWebAddress(address)) << address;
        EXPECT_EQ("[" + std::string(address) + "]\n", opener.Arguments());
    }
}

TEST(Shell, AnythingButAWebAddressIsRefused) {
    const char* refused[] = {
        "",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "-h",
        "--help https://x.test",
        "ftp://x.test/",
        "https://",
        "http://x.test/\nsecond line",
        "mailto:a@x.test",
        "/usr/bin/id",
    };
    for (const char* address : refused) {
        EXPECT_FALSE(IsOpenableWebAddress(address)) << address;
        EXPECT_FALSE(OpenWebAddress(address)) << address;
    }
}

TEST(Shell, AMissingOpenerIsAFailure) {
    TempDir empty;
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", empty.Path().c_str(), 1);
    EXPECT_FALSE(OpenWebAddress("https://example.test/"));
    setenv("PATH", saved.c_str(), 1);
}

} // namespace
