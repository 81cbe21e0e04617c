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

// The command-line client follows the list (TLS for one server, plain for the other, one server
// process listening both ways) or its own --tls, --ca and --pin.
TEST(ClientOverTls, ProbesAMixedListAndLogsInOverTls) {
    TempDir dir;
    WriteFile(dir / "accounts.txt", "alice wonderland\n");
    TestAuthority authority(dir.Path(), "client");
    TestIdentity identity = authority.Issue("server", {{"localhost"}, {"127.0.0.1"}});
    TestIdentity stranger = MakeSelfSigned(dir.Path(), "stranger", {{}, {"127.0.0.1"}});
    ServerProcess server({"--accounts", dir / "accounts.txt", "--tls-cert", identity.certificateFile,
                          "--tls-key", identity.keyFile, "--plain-listen", "127.0.0.1:0"});
    ASSERT_TRUE(server.Started());
    ASSERT_EQ(2u, server.Ports().size());
    WriteFile(dir / "list.xml", "<l><servers><server id=\"0\" name=\"tls\" host=\"127.0.0.1\" port=\"" +
                                    std::to_string(server.Port(0)) + "\" tls=\"1\" ca=\"" +
                                    authority.CertificateFile() +
                                    "\"/><server id=\"1\" name=\"plain\" host=\"127.0.0.1\" port=\"" +
                                    std::to_string(server.Port(1)) + "\"/></servers></l>");
    std::string client = std::string(POSTERN_BINARY_DIR) + "/bin/postern-client";
    std::string output;
    EXPECT_EQ(0, RunCommand(client + " probe --servers " + (dir / "list.xml"), &output)) << output;
    EXPECT_TRUE(Contains(output, "0 127.0.0.1:" + std::to_string(server.Port(0)) + " ")) << output;
    EXPECT_TRUE(Contains(output, " tls\n")) << output;

    std::string login =
        "POSTERN_PASSWORD=wonderland " + client + " login --account alice --files-dir " + dir.Path();
    EXPECT_EQ(0, RunCommand(login + " --host 127.0.0.1 --port " + std::to_string(server.Port(0)) + " --ca " +
                                authority.CertificateFile() + " 2>&1",
                            &output))
        << output;
    // Inside TLS the built-in key hides nothing an observer could see: the tool does not warn of it.
    EXPECT_FALSE(Contains(output, "built-in cipher key")) << output;
    EXPECT_EQ(1, RunCommand(login + " --host 127.0.0.1 --port " + std::to_string(server.Port(0)) + " --pin " +
                                stranger.pin,
                            &output))
        << output;
    EXPECT_TRUE(Contains(output, "server key does not match the pin")) << output;
    EXPECT_EQ(0, RunCommand(login + " --servers " + (dir / "list.xml"), &output)) << output;
    EXPECT_TRUE(Contains(output, "\"event\":\"selected\"")) << output;
    server.Stop();
    std::string log = server.ErrorOutput();
    // Nothing plain ever reached the TLS port, and the TLS port saw logins only when verified.
    EXPECT_FALSE(Contains(log, "wrong version number")) << log;
    EXPECT_TRUE(Contains(log, "TLS TLSv1.3 established")) << log;
}

} // namespace
