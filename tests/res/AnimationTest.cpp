/*
 * Checks the animation resource readers. It covers how bare resource names gain the default.
 * prefix, and that a packed animation written by WritePackedAnimation reads back with names cut to
 * their fields. It also checks that malformed packed files and XML documents are refused, and that
 * ParseAnimation picks the form by its magic. Sample builds frames whose fields all vary with the
 * index, so a swapped or shifted record shows up, and SetU32 patches little-endian numbers into a
 * packed file to forge bad headers and records.
 */
#include "res/Animation.h"
#include "platform/text/CodePage.h"
#include "res/XmlReader.h"

#include <gtest/gtest.h>

#include <string>

using namespace postern;

namespace {

// Odd frames get an image name that already has a dot and even frames a bare one, and frame 1 has
// an empty sound, so a round trip exercises both naming paths. ignored is set but never checked
// afterwards.
std::unique_ptr<Animation> Sample(int frames) {
    auto a = std::make_unique<Animation>();
    a->width = 30;
    a->height = 20;
    a->clipFlag = 1;
    for (int i = 0; i < frames; ++i) {
        auto f = std::make_unique<AnimationFrame>();
        f->frameName = "f" + std::to_string(i);
        f->imageName = i % 2 ? "hud.bar" : "bar";
        f->ignored = 77;
        f->x = i;
        f->y = -i;
        f->width = 10 + i;
        f->height = 20 + i;
        f->flag = static_cast<uint8_t>(200 + i);
        f->pointX = 3 * i;
        f->pointY = -3 * i;
        f->value = 5 + i;
        f->soundName = i == 1 ? "" : "tick";
        a->frames.push_back(std::move(f));
    }
    return a;
}

std::unique_ptr<Animation> Packed(const std::string& bytes) {
    return ParsePackedAnimation(bytes.data(), bytes.size(), "test");
}

std::unique_ptr<Animation> Xml(const std::string& text) {
    XmlReader reader;
    return ParseXmlAnimation(reader, text.data(), text.size(), "test");
}

// Writes the least significant byte first; for example, value 3 at offset 28 becomes bytes 03 00
// 00 00 at offsets 28 to 31.
void SetU32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

} // namespace

TEST(ResourceNames, QualifyAndBare) {
    // Code page 936 is set so the name functions read lead and trail bytes as pairs, and the
    // double-byte cases depend on it.
    ASSERT_TRUE(platform::SetActiveCodePage(936));
    struct Case {
        std::string name;
        std::string qualified;
        bool bare;
    } cases[] = {
        {"logo", "default.logo", true},
        {"skin.logo", "skin.logo", false},
        {"", "default.", false},
        {"a/b", "default.a/b", false},
        {"a\\b", "default.a\\b", false},
        {"\x95\x5C", "default.\x95\x5C", true}, // a GBK character whose trail byte is '\'
        {"\xD6\xD0\xCE\xC4", "default.\xD6\xD0\xCE\xC4", true},
        // A lead byte pairs only with a trail byte: '.', '/' and NUL after it stay what they are.
        {"\xE7.", "\xE7.", false},
        {"\xE7/", "default.\xE7/", false},
        {"ab\xE7", "default.ab\xE7", true},
        {"ab\xE7.x", "ab\xE7.x", false},
        {std::string("\xE7\0x", 3), "default." + std::string("\xE7\0x", 3), false},
        {std::string("a\0", 2), "default." + std::string("a\0", 2), false},
    };
    // Per the table, a name with a dot outside a double-byte pair is kept as it is, and any other
    // name, even an empty one, gets default. in front. Only a non-empty name with no '.', '/', '\'
    // or NUL outside a pair counts as bare.
    for (const Case& c : cases) {
        EXPECT_EQ(c.qualified, QualifyName(c.name)) << c.name;
        EXPECT_EQ(c.bare, IsBareName(c.name)) << c.name;
    }
}

TEST(PackedAnimation, ReadsWhatWasWrittenAndQualifiesNames) {
    auto original = Sample(3);
    // The bytes come from WritePackedAnimation and are read straight back, so this checks that
    // writer and reader agree rather than checking a fixed layout.
    auto parsed = Packed(WritePackedAnimation(*original));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(3u, parsed->FrameCount());
    EXPECT_EQ(30, parsed->width);
    EXPECT_EQ(20, parsed->height);
    EXPECT_EQ(1, parsed->clipFlag);
    ASSERT_EQ(3u, parsed->frames.size());
    for (int i = 0; i < 3; ++i) {
        const AnimationFrame& f = *parsed->frames[i];
        EXPECT_EQ("f" + std::to_string(i), f.frameName);
        // Only the bare name gains the prefix on reading, while the already qualified name comes
        // back unchanged.
        EXPECT_EQ(i % 2 ? "hud.bar" : "default.bar", f.imageName);
        EXPECT_EQ(i, f.x);
        EXPECT_EQ(-i, f.y);
        EXPECT_EQ(10 + i, f.width);
        EXPECT_EQ(20 + i, f.height);
        EXPECT_EQ(200 + i, f.flag);
        EXPECT_EQ(3 * i, f.pointX);
        EXPECT_EQ(-3 * i, f.pointY);
        EXPECT_EQ(5 + i, f.value);
        EXPECT_EQ(i == 1 ? "" : "default.tick", f.soundName) << "an empty sound name stays empty";
    }
}

TEST(PackedAnimation, NamesAreCutToTheirFields) {
    ASSERT_TRUE(platform::SetActiveCodePage(936));
    auto a = Sample(1);
    // The expectations show that a name keeps at most 63 bytes. The 100 y's become 63, and 62 x's
    // plus a two-byte character would need 64, so the whole character is dropped rather than
    // split.
    a->frames[0]->frameName = std::string(62, 'x') + "\xD6\xD0"; // 64 bytes: the last character does not fit
    a->frames[0]->imageName = std::string(100, 'y');
    a->frames[0]->soundName = std::string("ab\0cd", 5);
    auto parsed = Packed(WritePackedAnimation(*a));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::string(62, 'x'), parsed->frames[0]->frameName);
    EXPECT_EQ("default." + std::string(63, 'y'), parsed->frames[0]->imageName);
    EXPECT_EQ("default.ab", parsed->frames[0]->soundName) << "a name ends at a zero byte";
}

TEST(PackedAnimation, MalformedFilesAreRefused) {
    // Each case breaks one thing in a file that does parse, so a refusal can only come from that
    // change.
    const std::string good = WritePackedAnimation(*Sample(2));
    ASSERT_TRUE(Packed(good));
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", ""});
    // The header takes 32 bytes, since a 31-byte cut is refused. The frame count sits at offset 28
    // and the first frame name's length at offset 36, as the patches below use them.
    cases.push_back({"header cut short", good.substr(0, 31)});
    cases.push_back({"record cut short", good.substr(0, good.size() - 1)});
    std::string badMagic = good;
    badMagic[0] ^= 1;
    cases.push_back({"wrong magic", badMagic});
    std::string noFrames = good;
    SetU32(noFrames, 28, 0);
    cases.push_back({"frame count 0", noFrames});
    std::string tooMany = good;
    // Sample(2) wrote two records, so a count of 3 asks for a record that is not there.
    SetU32(tooMany, 28, 3);
    cases.push_back({"more frames than records", tooMany});
    std::string huge = good;
    SetU32(huge, 28, 0xFFFFFFFF);
    cases.push_back({"absurd frame count", huge});
    std::string longName = good;
    SetU32(longName, 32 + 4, 0xFFFFFFF0); // the first frame name's length
    cases.push_back({"name length past the end", longName});
    std::string wrapName = good;
    SetU32(wrapName, 32 + 4, 0xFFFFFFFF);
    // In 32 bits, 0xFFFFFFFF plus even one wraps around to a small value; the file is still
    // expected to be refused.
    cases.push_back({"name length that wraps", wrapName});
    for (const Case& c : cases)
        EXPECT_FALSE(Packed(c.bytes)) << c.what;
}

TEST(XmlAnimation, ReadsFramesWithAlternativeAttributes) {
    // Exercises the attribute alternatives: src for image, area for rect, and delay or value for
    // the value. Missing parts of a number list read as 0.
    auto a = Xml(R"(<animation size="40,30" clip="">
        <frame name="dark" image="bg" rect="1,2,3,4" flag="7" point="5,6" delay="8" sound="click"/>
        <frame name="not.bare" src="ui.bg" area="9,,11" value="12"/>
        <frame image="x" rect="" point="-3"/>
        <other image="ignored"/>
      </animation>)");
    ASSERT_TRUE(a);
    EXPECT_EQ(40, a->width);
    EXPECT_EQ(30, a->height);
    EXPECT_EQ(1, a->clipFlag) << "clip counts by its presence";
    // The other element is skipped, which leaves three frames.
    EXPECT_EQ(3u, a->FrameCount());
    EXPECT_EQ(AnimationRecordSize, a->recordSize);
    const AnimationFrame& f0 = *a->frames[0];
    EXPECT_EQ("dark", f0.frameName);
    EXPECT_EQ("default.bg", f0.imageName);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 7, 5, 6, 8}),
              (std::vector<int>{f0.x, f0.y, f0.width, f0.height, f0.flag, f0.pointX, f0.pointY, f0.value}));
    EXPECT_EQ("default.click", f0.soundName);
    const AnimationFrame& f1 = *a->frames[1];
    EXPECT_EQ("", f1.frameName) << "a name that is not bare is not used";
    EXPECT_EQ("ui.bg", f1.imageName);
    EXPECT_EQ((std::vector<int>{9, 0, 11, 0, 12}),
              (std::vector<int>{f1.x, f1.y, f1.width, f1.height, f1.value}));
    EXPECT_EQ("", f1.soundName);
    const AnimationFrame& f2 = *a->frames[2];
    // point="-3" fills only pointX, and an empty rect leaves all four of its numbers at 0.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, -3, 0}),
              (std::vector<int>{f2.x, f2.y, f2.width, f2.height, f2.pointX, f2.pointY}));

    // Without size or clip, width and clipFlag are 0, and numbers beyond 32 bits clamp to the
    // int32 limits.
    auto plain = Xml("<animation><frame image=\"a\" rect=\"99999999999,-99999999999\"/></animation>");
    ASSERT_TRUE(plain);
    EXPECT_EQ(0, plain->clipFlag);
    EXPECT_EQ(0, plain->width);
    EXPECT_EQ(INT32_MAX, plain->frames[0]->x) << "numbers saturate";
    EXPECT_EQ(INT32_MIN, plain->frames[0]->y);
}

TEST(XmlAnimation, MalformedDocumentsAreRefused) {
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    // hidden puts 300 closing tags inside a comment and then 300 openings whose quoted values
    // contain />. A reader that honoured either would take the depth to stay low.
    std::string hidden = "<animation><frame image=\"a\"/><!--";
    for (int i = 0; i < 300; ++i)
        hidden += "</a>";
    hidden += "-->";
    for (int i = 0; i < 300; ++i)
        hidden += "<a x='/>'>";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not XML", "hello"},
        {"unclosed", "<animation><frame image=\"a\">"},
        {"wrong root", "<anim><frame image=\"a\"/></anim>"},
        {"no frames", "<animation size=\"1,1\"/>"},
        {"frame without image", "<animation><frame rect=\"1,1,1,1\"/></animation>"},
        {"nested too deeply", "<animation>" + deep},
        {"nesting hidden behind comments and quoted values", hidden},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Xml(c.text)) << c.what;
    // The depth guard itself (the parser would recurse once per level), also where markup in comments
    // and quoted values tries to hide the depth.
    for (const std::string& text : {"<animation>" + deep, hidden}) {
        XmlReader reader;
        EXPECT_FALSE(reader.Parse(text.data(), text.size()));
        EXPECT_EQ("nests too deeply", reader.Error());
    }
    // Markup inside a comment or a quoted value adds no depth, so this short document parses.
    std::string shallow = "<a><!-- <b><c><d> --><e x='<f>'/></a>";
    XmlReader reader;
    EXPECT_TRUE(reader.Parse(shallow.data(), shallow.size())) << reader.Error();

    std::string many = "<animation>";
    // Builds MaxAnimationFrames + 1 frames, one past the limit.
    for (uint32_t i = 0; i <= MaxAnimationFrames; ++i)
        many += "<frame image=\"a\"/>";
    many += "</animation>";
    EXPECT_FALSE(Xml(many)) << "too many frames";
}

TEST(Animation, EitherFormIsRecognisedByItsMagic) {
    XmlReader reader;
    std::string packed = WritePackedAnimation(*Sample(2));
    auto fromPacked = ParseAnimation(reader, packed.data(), packed.size(), "p");
    ASSERT_TRUE(fromPacked);
    EXPECT_EQ(2u, fromPacked->FrameCount());
    std::string xml = "<animation><frame image=\"a\"/></animation>";
    // One reader serves both calls: the packed bytes are recognised by their magic, and the text
    // is read as XML.
    auto fromXml = ParseAnimation(reader, xml.data(), xml.size(), "x");
    ASSERT_TRUE(fromXml);
    EXPECT_EQ(1u, fromXml->FrameCount());
    EXPECT_EQ(nullptr, reader.Root()) << "the reader lets its document go";
}
