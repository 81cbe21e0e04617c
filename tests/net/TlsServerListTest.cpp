// Servers the list marks for TLS: how the marks read, and that such a server is reached over TLS
// or not at all.
#include "net/FakeTransport.h"
#include "net/LogCapture.h"
#include "net/ProbeConnection.h"
#include "net/ServerList.h"
#include "net/ServerSelection.h"

#include "common/TempDir.h"
#include "res/Paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace postern {
namespace {

using testing_support::FakeTransport;
using testing_support::TempDir;
using testing_support::WriteFile;

// Of the eight entries only ids 0 to 4 load. The three that are dropped are tls="yes", a pin
// without tls, and a CA with tls="0", and each one leaves a log line containing "skipped".
TEST(TlsServerList, ReadsTlsCaAndPinAndSkipsWhatCannotBeHonoured) {
    TempDir dir;
    WriteFile(dir / "list.xml", R"(<l><servers>
    <server id="0" name="Plain" host="plain.example" port="4000"/>
    <server id="1" name="Tls" host="tls.example" port="4443" tls="1"/>
    <server id="2" name="Relative CA" host="a.example" port="4443" tls="1" ca="certs/ca.pem"/>
    <server id="3" name="Absolute CA" host="b.example" port="4443" tls="1" ca="/etc/ssl/x.pem" pin="00ff"/>
    <server id="4" name="Explicit plain" host="c.example" port="4000" tls="0"/>
    <server id="5" name="Unclear" host="d.example" port="4443" tls="yes"/>
    <server id="6" name="Pin without tls" host="e.example" port="4443" pin="00ff"/>
    <server id="7" name="CA without tls" host="f.example" port="4443" tls="0" ca="ca.pem"/>
  </servers></l>)");
    // The base directory is set before loading so that the relative ca path resolves against dir,
    // and it is cleared right after so later tests do not see it.
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    ServerMap servers;
    SettingMap settings;
    testing_support::LogCapture log;
    ASSERT_TRUE(LoadConfigurationFile(dir / "list.xml", servers, settings));
    SetBaseDirectory(nullptr);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), ([&] {
                  std::vector<int> ids;
                  for (auto& [id, e] : servers)
                      ids.push_back(id);
                  return ids;
              })());
    EXPECT_FALSE(servers[0].security.tls);
    EXPECT_FALSE(servers[4].security.tls);
    EXPECT_TRUE(servers[1].security.tls);
    EXPECT_EQ("", servers[1].security.trustFile);
    EXPECT_EQ(dir.Path() + "/certs/ca.pem", servers[2].security.trustFile);
    EXPECT_EQ("/etc/ssl/x.pem", servers[3].security.trustFile);
    EXPECT_EQ("00ff", servers[3].security.pin);
    int skipped = 0;
    for (const std::string& line : log.Lines())
        skipped += line.find("skipped") != std::string::npos;
    EXPECT_EQ(3, skipped);
}

// Both creators record here, so the test can see which interface versions a probe asked for and in
// what order.
std::vector<uint32_t> askedVersions;
std::vector<std::unique_ptr<FakeTransport>> plainFakes;

// A module that has only plain transports to give, whatever it is asked for.
Transport* PlainOnly(uint32_t version, uint32_t) {
    askedVersions.push_back(version);
    // The fakes are owned here and not by the probe, so after Connect the test can still check
    // that none was connected and that each one was closed.
    plainFakes.push_back(std::make_unique<FakeTransport>());
    return plainFakes.back().get();
}
// No module can give a TLS transport.
Transport* NoTls(uint32_t version, uint32_t) {
    askedVersions.push_back(version);
    return nullptr;
}
uint32_t Ticks() {
    return 1000;
}

// For a TLS server the probe asks only once, for SecureTransportInterfaceVersion. Whether the
// creator answers with a plain transport or with nothing, no plain transport gets connected.
TEST(TlsServerList, ProbeOfATlsServerNeverFallsBackToPlain) {
    TransportSecurity tls;
    tls.tls = true;
    for (TransportCreator creator : {&PlainOnly, &NoTls}) {
        askedVersions.clear();
        plainFakes.clear();
        ProbeConnection probe(creator, &Ticks);
        probe.Connect(4443, "127.0.0.1", tls);
        EXPECT_EQ(std::vector<uint32_t>{SecureTransportInterfaceVersion}, askedVersions);
        for (auto& fake : plainFakes) {
            EXPECT_EQ(0, fake->connectCalls) << "a plain transport was connected for a TLS server";
            EXPECT_TRUE(fake->closed);
        }
        probe.Advance(0);
    }
    // And a plain server still gets the first version.
    askedVersions.clear();
    // A server without TLS asks for TransportInterfaceVersion and connects the transport it gets
    // exactly once.
    ProbeConnection plain(&PlainOnly, &Ticks);
    plain.Connect(4000, "127.0.0.1");
    EXPECT_EQ(std::vector<uint32_t>{TransportInterfaceVersion}, askedVersions);
    EXPECT_EQ(1, plainFakes.back()->connectCalls);
    plain.Advance(0);
}

struct Owner : SelectionOwner {
    void ShowStatus(const char*) override {}
    void ConnectSelected() override { ++connects; }
    int connects = 0;
};

TEST(TlsServerList, FallbackToTheFirstServerKeepsItsTls) {
    Owner owner;
    uint32_t clock = 1000;
    // The pointer is static so the capture-free lambdas below can read the test's clock, which
    // they could not reach without capturing it.
    static uint32_t* now = nullptr;
    now = &clock;
    ServerSelection selection(
        owner, [] { return new ProbeConnection(&NoTls, [] { return *now; }); }, [] { return *now; });
    ServerEntry first{0, "first", "tls.example", 4443, 0, {}};
    first.security.tls = true;
    first.security.pin = "ab";
    selection.servers[0] = first;
    selection.servers[1] = {1, "second", "plain.example", 4000, 0, {}};
    selection.probeTimeoutSeconds = 1;
    selection.StartProbing();
    // The clock moves 3000 ms, past the 1 s time-out, so CheckProbing falls back to entry 0 and
    // copies its security settings, including pin "ab".
    clock += 3000;
    selection.CheckProbing();
    ASSERT_EQ(1, owner.connects);
    EXPECT_EQ("tls.example", selection.selectedHost);
    EXPECT_TRUE(selection.selectedSecurity.tls);
    EXPECT_EQ("ab", selection.selectedSecurity.pin);
    // The fallback went to a server whose own probe never answered.
    EXPECT_TRUE(selection.FallbackNeverAnswered());
    selection.StopProbing();
}

} // namespace
} // namespace postern
