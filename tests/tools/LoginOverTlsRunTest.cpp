// The login window over TLS: postern-launcher against a postern-server that speaks TLS, chosen from a
// server list that mixes TLS and plain servers and trusts an authority of the test's own (a relative
// ca, found in the resource folder).
#include "LoginRun.h"
#include "common/ServerProcess.h"
#include "common/TempDir.h"
#include "common/TestCertificates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace testing_support;

namespace {

TEST(LoginOverTlsRunTest, TheWindowLogsInOverTlsFromAMixedList) {
    LoginRun run;
    WriteFile(run.dir() / "accounts.txt", "alice wonderland\n");
    std::filesystem::create_directories(run.Resources() + "/certs");
    TestAuthority authority(run.Resources() + "/certs", "list");
    TestIdentity identity = authority.Issue("server", {{"localhost"}, {"127.0.0.1"}});
    // The TLS server answers; the plain one never does, so the choice falls on the TLS one.
    ServerProcess secure({"--accounts", run.dir() / "accounts.txt", "--tls-cert", identity.certificateFile,
                          "--tls-key", identity.keyFile});
    ServerProcess silent({"--mute"});
    ASSERT_TRUE(secure.Started());
    ASSERT_TRUE(silent.Started());
    WriteFile(run.Resources() + "/serverlist.xml",
              "<serverlist><servers>"
              "<server id=\"0\" name=\"Plain\" host=\"127.0.0.1\" port=\"" +
                  std::to_string(silent.Port()) +
                  "\"/>"
                  "<server id=\"1\" name=\"Secure\" host=\"127.0.0.1\" port=\"" +
                  std::to_string(secure.Port()) +
                  "\" tls=\"1\" ca=\"certs/list-ca.pem\"/>"
                  "</servers></serverlist>\n");
    ToolRun result = run.Play(TypeLogin("alice", "wonderland") + "key Return\nwait-event parentNotice 60\n");
    ASSERT_EQ(result.status, 0) << result.err << result.out << secure.ErrorOutput();
    EXPECT_TRUE(Contains(result.out, "{\"event\":\"parentNotice\",\"code\":2")) << result.out;
    std::string log = secure.ErrorOutput();
    // Two TLS connections: the probe, then the session.
    EXPECT_TRUE(Contains(log, "#2] TLS TLSv1.3 established")) << log;
    EXPECT_TRUE(Contains(log, "login account=alice")) << log;
    EXPECT_FALSE(Contains(log, "handshake failed")) << log;
    EXPECT_TRUE(Contains(silent.ErrorOutput(), "muted")) << "the plain server was probed in plain";
}

} // namespace
