/*
 * Checks the nesting scan against TinyXML itself: for each text, the depth of the tree the parser
 * builds under the legacy encoding must equal what XmlNestingDepth counts without parsing.
 * ParseTinyXml then uses that count to refuse text deeper than a limit before the parser builds
 * anything. It reports malformed text as a separate result, and it parses bytes in the code page
 * whatever the declaration says.
 */
#include "res/XmlNesting.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

using namespace postern;

namespace {

// What the parser itself builds from text (legacy encoding, padded), errors and all.
int ParserDepth(const std::string& text) {
    // Parse takes a C string, so it reads only up to the first zero byte, including one inside the
    // text.
    std::string padded = text + std::string(8, '\0');
    TiXmlDocument document;
    document.Parse(padded.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    // XmlTreeDepth counts the levels of the tree that was built, even when the parse stopped on an
    // error.
    return XmlTreeDepth(document);
}

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(XmlNesting, CountsWhatTheParserBuilds) {
    struct Case {
        const char* what;
        std::string text;
        int depth;
    } cases[] = {
        {"plain elements", "<a><b/><c><d/></c></a>", 3},
        {"'<' and a non-letter is an unknown node to the first '>', quotes or not",
         "<a>< '><b><c>'</c></b></a>", 3},
        {"comments hide tags", "<a><!-- <b><c> -- > <d/> --></a>", 1},
        {"character data hides tags", "<a><![CDATA[<b><c>]]></a>", 1},
        {"'<!' ends at its first '>', and text at the top ends the document",
         "<!DOCTYPE x [ <!ELEMENT a ANY> ]><a/>", 0},
        {"'<?' that is no declaration is unknown", "<?pi <b> ?><a/>", 0},
        {"a declaration's quoted value may hold '>'", "<?xml version=\"1>\"?><a><b/></a>", 2},
        {"the declaration is recognised in any case", "<?XmL version='1'?><a/>", 1},
        {"quoted attribute values hide tags", "<a t=\"<b><c>\"><d/></a>", 2},
        {"a numeric entity runs to the next ';' and can swallow an end tag", "<a>&#x</a>x0;<b><c/></b></a>",
         3},
        {"a decimal one too", "<a>&#</a>#1;<b><c/></b></a>", 3},
        {"an entity in a value can swallow its quote", "<a x=\"&#x\"><b><c>x;\"><d/></a>", 2},
        {"a bad entity ends the parse", "<a>&#1x;<b/></a>", 1},
        {"a mismatched end tag ends the parse", "<a><b></a><c><d><e/></d></c>", 2},
        {"an end tag that only starts with the name ends it too", "<a><b></bc><c/></a>", 2},
        {"end tags may hold white space before '>'", "<a><b></b ><c/></a >", 2},
        {"a repeated attribute ends the parse", "<a x='1' x='2'><b/></a>", 1},
        {"a quote inside an unquoted value ends the parse", "<a x=1'><b/></a>", 1},
        {"unquoted values are taken", "<a x=1><b/></a>", 2},
        {"text at the top ends the document", "<a/>text<b><c/></b>", 1},
        {"'<' and a space at the top is unknown, later elements count", "< a><b><c/></b>", 2},
        {"a broken start tag ends the parse", "<a <b><c/></b></a>", 1},
        {"bytes from 127 up are letters of names", "<\xFF><\xFF\xFF/></\xFF>", 2},
        {"white space inside tags", "<a\n x = 'y' ><b\t/></a>", 2},
        {"the text ends at a zero byte", std::string("<a>\0<b><c/></b></a>", 19), 1},
        {"an element cut short still counts", "<a><b><c", 3},
        {"a trailing '<' fails the text before it", "<a>text<", 1},
    };
    for (const Case& c : cases) {
        // The first check holds the case to the real parser, the second holds the scan to the
        // case.
        EXPECT_EQ(c.depth, ParserDepth(c.text)) << "the parser disagrees with the case: " << c.what;
        EXPECT_EQ(c.depth, XmlNestingDepth(c.text)) << c.what;
    }
}

// Documents that hid their nesting from the earlier scans: an unknown node that looked like a quoted
// value to one, quoted "/>" that counted as closings to the other.
TEST(XmlNesting, HiddenNestingIsRefusedUnparsed) {
    // Far beyond either limit, so a scan that missed the hidden nesting would let a very deep tree
    // be built.
    constexpr int Levels = 200000;
    struct Case {
        const char* what;
        std::string text;
        int limit;
    } cases[] = {
        {"quote in an unknown node",
         "<skin>< '>" + Repeat("<x>", Levels) + "'" + Repeat("</x>", Levels) + "</skin>", 256},
        {"closings inside a value", "<a v=\"" + Repeat("/>", Levels) + "\">" + Repeat("<b>", Levels), 64},
    };
    // In the first text the quote sits in an unknown node that ends at its first '>', so the x
    // tags after it are real nesting. In the second, the '/>' pairs sit inside a quoted value and
    // close nothing.
    for (const Case& c : cases) {
        // With a limit, the scan stops as soon as the depth passes it and returns limit + 1.
        EXPECT_EQ(c.limit + 1, XmlNestingDepth(c.text, c.limit)) << c.what << ": counting stops early";
        TiXmlDocument document;
        EXPECT_EQ(XmlParseResult::TooDeep, ParseTinyXml(document, c.text, c.limit)) << c.what;
        // The text is refused before parsing, so the document stays empty.
        EXPECT_EQ(nullptr, document.FirstChild()) << c.what;
    }
}

TEST(XmlNesting, TheLimitItselfIsAllowed) {
    TiXmlDocument atLimit, beyond;
    // Exactly 64 levels pass with limit 64; 65 are refused.
    EXPECT_EQ(XmlParseResult::Parsed, ParseTinyXml(atLimit, Repeat("<a>", 64) + Repeat("</a>", 64), 64));
    EXPECT_EQ(64, XmlTreeDepth(atLimit));
    EXPECT_EQ(XmlParseResult::TooDeep, ParseTinyXml(beyond, Repeat("<a>", 65) + Repeat("</a>", 65), 64));
    TiXmlDocument broken;
    // A mismatched end tag gives Malformed, and the parser's error text is kept.
    EXPECT_EQ(XmlParseResult::Malformed, ParseTinyXml(broken, "<a><b></a>", 64));
    EXPECT_NE(std::string(), broken.ErrorDesc());
}

// Bytes are the code page's whatever the declaration says: an entity is one byte, not UTF-8, and a
// lead byte never makes the parser skip what follows it.
TEST(XmlNesting, ParsesInTheLegacyEncoding) {
    TiXmlDocument document;
    ASSERT_EQ(
        XmlParseResult::Parsed,
        ParseTinyXml(document, "<?xml version=\"1.0\"?><a v=\"&#233;\" w=\"\xC3\xFF\" \xFFz=\"1\"/>", 8));
    const TiXmlElement* root = document.RootElement();
    ASSERT_NE(nullptr, root);
    // The numeric entity becomes the single byte 233, not a two-byte UTF-8 sequence.
    EXPECT_STREQ("\xE9", root->Attribute("v"));
    EXPECT_STREQ("\xC3\xFF", root->Attribute("w"));
    // A byte from 127 up counts as a name letter, so the attribute name is kept whole.
    EXPECT_STREQ("1", root->Attribute("\xFFz"));

    // A UTF-8 byte-order mark (which switched the parser to UTF-8 before) is dropped, not refused.
    TiXmlDocument marked;
    // The entity still gives one byte, so the mark did not switch the encoding.
    ASSERT_EQ(XmlParseResult::Parsed, ParseTinyXml(marked, "\xEF\xBB\xBF<a v='&#233;'/>", 8));
    EXPECT_STREQ("\xE9", marked.RootElement()->Attribute("v"));
}

} // namespace
