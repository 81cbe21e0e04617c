/*
 * Checks how the configuration loader fills a ServerMap and a SettingMap from an XML file. Only
 * server elements directly inside a servers element are kept, and only setting elements inside
 * settings. When an id or name repeats, the first entry wins. A missing, malformed, empty or too
 * deeply nested file is refused with one trace line and leaves both maps untouched.
 * LoadConfiguration reads a fixed file name from the folder given to SetBaseDirectory.
 */
#include "net/ServerList.h"

#include "common/TempDir.h"
#include "net/LogCapture.h"
#include "res/Paths.h"

#include <gtest/gtest.h>

namespace postern {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ServerList, ReadsServersAndSettingsKeepingFirstEntries) {
    TempDir dir;
    WriteFile(dir / "list.xml", R"(<?xml version="1.0"?>
<anything>
  <servers>
    <server id="2" name="Two" host="two.example" port="4002" extra="9"/>
    <server id="1" name="One" host="one.example" port="4001"/>
    <server id="3" name="No host" port="4003"/>
    <server id="4" host="no-name.example" port="4004"/>
    <server id="2" name="Duplicate" host="dup.example" port="1"/>
    <other id="5" name="Other" host="other.example"/>
  </servers>
  <ignored><server id="6" name="Nested" host="nested.example"/></ignored>
  <servers>
    <server id="7" name="Later list" host="seven.example" port="12ab" extra="x"/>
    <server id="8" name="Text" host="eight.example">text is ignored</server>
  </servers>
  <settings>
    <setting name="document" value="http://127.0.0.1/doc" extra="e"/>
    <setting name="empty" value=""/>
    <setting name="document" value="second"/>
  </settings>
  <settings><setting name="other" value="v"/></settings>
</anything>)");
    ServerMap servers;
    SettingMap settings;
    testing_support::LogCapture log;
    ASSERT_TRUE(LoadConfigurationFile(dir / "list.xml", servers, settings));
    // Id 3 lacks a host and id 4 a name, the second id 2 repeats an earlier one, id 5 is not a
    // server element and id 6 sits outside any servers element; the map comes back ordered by id.
    ASSERT_EQ((std::vector<int>{1, 2, 7, 8}), ([&] {
                  std::vector<int> ids;
                  for (auto& [id, e] : servers)
                      ids.push_back(id);
                  return ids;
              })());
    EXPECT_EQ("two.example", servers[2].host);
    EXPECT_EQ("Two", servers[2].name);
    EXPECT_EQ(4002, servers[2].port);
    EXPECT_EQ(9, servers[2].extra);
    EXPECT_EQ(0, servers[1].extra) << "missing integers read as 0";
    // Only the leading digits count, so "12ab" reads as 12, while a missing port reads as 0.
    EXPECT_EQ(12, servers[7].port) << "leading digits";
    EXPECT_EQ(0, servers[7].extra);
    EXPECT_EQ(0, servers[8].port);
    ASSERT_EQ(2u, settings.size());
    EXPECT_EQ("http://127.0.0.1/doc", settings["document"].value);
    EXPECT_EQ("e", settings["document"].extra);
    EXPECT_EQ("v", settings["other"].value);
    // Five server lines (ids 2, 1, the repeated 2, 7 and 8) plus three setting lines (both
    // "document" entries and "other"); the setting with an empty value is neither stored nor
    // logged.
    EXPECT_EQ(5u + 3u, log.Lines().size()) << "one line per entry with both names, duplicates included";
}

TEST(ServerList, MissingOrMalformedFileLeavesTheMapsAlone) {
    TempDir dir;
    WriteFile(dir / "broken.xml", "<servers><server id='1' name='a' host='h'></servers");
    WriteFile(dir / "empty.xml", "");
    for (std::string name : {"missing.xml", "broken.xml", "empty.xml"}) {
        // Entry 9 is placed in the map beforehand, so its survival shows that a failed load adds
        // or removes nothing.
        ServerMap servers{{9, {9, "kept", "kept.example", 1, 0}}};
        SettingMap settings;
        testing_support::LogCapture log;
        EXPECT_FALSE(LoadConfigurationFile(dir / name, servers, settings)) << name;
        EXPECT_EQ(1u, servers.size());
        EXPECT_TRUE(settings.empty());
        EXPECT_EQ(1u, log.Lines().size()) << name;
    }
}

// The list is read like every XML of the system: bytes of the code page whatever the declaration
// says, and nesting the parser would recurse through is refused before it is parsed.
TEST(ServerList, ReadsTheCodePageAndRefusesDeepNesting) {
    TempDir dir;
    WriteFile(dir / "list.xml", "<?xml version=\"1.0\"?><l><servers><server id='1' name='Caf&#233;' "
                                "host='h.example' port='5'/></servers></l>");
    // 200000 opening tags; the depth check has to refuse this before parsing so the parser never
    // recurses that far.
    std::string deep = "<l>< '>";
    for (int i = 0; i < 200000; ++i)
        deep += "<x>";
    WriteFile(dir / "deep.xml", deep + "'");
    ServerMap servers;
    SettingMap settings;
    ASSERT_TRUE(LoadConfigurationFile(dir / "list.xml", servers, settings));
    // The character reference becomes the single code-page byte 0xE9, not a multi-byte UTF-8
    // sequence.
    EXPECT_EQ("Caf\xE9", servers[1].name);
    testing_support::LogCapture log;
    EXPECT_FALSE(LoadConfigurationFile(dir / "deep.xml", servers, settings));
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_NE(std::string::npos, log.Lines()[0].find("nests too deeply"));
}

TEST(ServerList, LoadConfigurationReadsTheFixedNameFromTheBaseFolder) {
    TempDir dir;
    WriteFile(dir / ServerListFileName,
              "<l><servers><server id='0' name='n' host='h.example' port='5'/></servers></l>");
    // LoadConfiguration looks for ServerListFileName in the folder set here.
    ASSERT_TRUE(SetBaseDirectory(dir.Path().c_str()));
    ServerMap servers;
    SettingMap settings;
    EXPECT_TRUE(LoadConfiguration(servers, settings));
    EXPECT_EQ("h.example", servers[0].host);
    SetBaseDirectory(nullptr);
}

} // namespace
} // namespace postern
