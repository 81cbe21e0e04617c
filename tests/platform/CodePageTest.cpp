/*
 * Exercises the code-page layer. It covers which page is active and how it is chosen from
 * POSTERN_CODEPAGE or the locale variables, and how lead and trail bytes are recognised when
 * stepping through text. It also covers conversion between the active page and UTF-8 or UTF-16.
 * Checks that depend on the environment run in child processes through EXPECT_EXIT, so each child
 * decides the page anew. Tests that need a particular page select it first with SetActiveCodePage.
 */
#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace postern::platform;

namespace {

// "中文" in code page 936, UTF-8 and UTF-16.
const std::string ChineseAnsi = "\xD6\xD0\xCE\xC4";
const std::string ChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
const std::u16string ChineseUtf16 = u"\u4E2D\u6587";

} // namespace

TEST(CodePage, TheTestsPinnedPageIs936AndLeadBytesFollowIt) {
    // The cases show lead bytes running from 0x81 to 0xFE, so 0x7F, 0x80 and 0xFF stand alone.
    EXPECT_EQ(936u, GetACP());
    struct Case {
        uint8_t byte;
        bool lead;
    } cases[] = {{'A', false}, {0x7F, false}, {0x80, false}, {0x81, true},
                 {0xD6, true}, {0xFE, true},  {0xFF, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.lead, IsDBCSLeadByte(c.byte)) << std::hex << int(c.byte);
}

TEST(CodePage, OtherPagesHaveTheirOwnLeadBytes) {
    // Under 932, 0x9F and 0xE0 are lead bytes while 0xA0 and 0xFD are not.
    ASSERT_TRUE(SetActiveCodePage(932));
    EXPECT_TRUE(IsDBCSLeadByte(0x9F));
    EXPECT_FALSE(IsDBCSLeadByte(0xA0)); // half-width katakana are single bytes
    EXPECT_TRUE(IsDBCSLeadByte(0xE0));
    EXPECT_FALSE(IsDBCSLeadByte(0xFD));
    ASSERT_TRUE(SetActiveCodePage(1252));
    EXPECT_FALSE(IsDBCSLeadByte(0x81));
    EXPECT_EQ(char32_t(0x20AC), CharCodeToUnicode(0x80)); // the euro sign
    // An unsupported page is refused and the active page stays 1252.
    EXPECT_FALSE(SetActiveCodePage(12345));
    EXPECT_EQ(1252u, GetACP());
}

TEST(CodePage, SettingComesFromTheEnvironmentOnce) {
    // The threadsafe style runs each death test in a freshly started copy of the test binary, so
    // the child has not yet read the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process reads the environment anew
    EXPECT_EXIT(
        {
            setenv("POSTERN_CODEPAGE", "1251", 1);
            std::exit(GetACP() == 1251 && RejectedCodePageSetting().empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("POSTERN_CODEPAGE", "utf8", 1);
            setenv("LC_ALL", "ja_JP.UTF-8", 1);
            std::exit(GetACP() == 932 && RejectedCodePageSetting() == "utf8" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Without a setting the page is the system code page of the user's locale, read as the C library
// reads it (LC_ALL, then LC_CTYPE, then LANG); a setting still wins over the locale.
TEST(CodePage, WithoutASettingThePageFollowsTheLocale) {
    struct Case {
        const char* locale;
        unsigned page;
    } cases[] = {{"zh_CN.UTF-8", 936},
                 {"zh_SG.GBK", 936},
                 {"zh_TW.UTF-8", 950},
                 {"zh_HK", 950},
                 {"ja_JP.UTF-8", 932},
                 {"ko_KR.EUC-KR", 949},
                 {"th_TH", 874},
                 {"pl_PL.UTF-8", 1250},
                 {"cs_CZ", 1250},
                 {"ru_RU.UTF-8", 1251},
                 {"uk_UA", 1251},
                 {"sr_RS", 1251},
                 {"sr_RS@latin", 1250},
                 {"de_DE.UTF-8", 1252},
                 {"en_US", 1252},
                 {"fr_FR@euro", 1252},
                 {"C.UTF-8", 1252},
                 {"POSIX", 1252},
                 {"", 1252},
                 {"el_GR", 1253},
                 {"tr_TR.UTF-8", 1254},
                 {"he_IL", 1255},
                 {"ar_EG.UTF-8", 1256},
                 {"lt_LT", 1257},
                 {"vi_VN", 1258}};
    for (const Case& c : cases) {
        // The mapping follows language and territory, and can also follow the modifier: sr_RS is
        // 1251 but sr_RS@latin is 1250. C, POSIX and the empty locale all fall to 1252.
        EXPECT_EQ(c.page, CodePageForLocale(c.locale)) << c.locale;
        EXPECT_TRUE(IsCodePageSupported(c.page)) << c.locale;
    }

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Environment {
        const char* all;
        const char* ctype;
        const char* lang;
        const char* setting;
        unsigned page;
    } environments[] = {{nullptr, nullptr, "ru_RU.UTF-8", nullptr, 1251},
                        {nullptr, "ja_JP.UTF-8", "ru_RU.UTF-8", nullptr, 932},
                        {"ko_KR.UTF-8", "ja_JP.UTF-8", "ru_RU.UTF-8", nullptr, 949},
                        {"", nullptr, "zh_TW.UTF-8", nullptr, 950},
                        {nullptr, nullptr, nullptr, nullptr, 1252},
                        {"de_DE.UTF-8", nullptr, nullptr, "936", 936}};
    for (const Environment& e : environments) {
        EXPECT_EXIT(
            {
                auto set = [](const char* name, const char* value) {
                    if (value)
                        setenv(name, value, 1);
                    else
                        unsetenv(name);
                };
                set("LC_ALL", e.all);
                set("LC_CTYPE", e.ctype);
                set("LANG", e.lang);
                set("POSTERN_CODEPAGE", e.setting);
                std::exit(GetACP() == e.page ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << e.page;
    }
}

TEST(CodePage, CharNextAndPrevKeepDoubleByteCharactersWhole) {
    ASSERT_TRUE(SetActiveCodePage(936));
    const char* text = "a\xD6\xD0"
                       "b";
    EXPECT_EQ(text + 1, CharNext(text));
    EXPECT_EQ(text + 3, CharNext(text + 1));
    EXPECT_EQ(text + 4, CharNext(text + 3));
    // CharNext does not move past the terminator.
    EXPECT_EQ(text + 4, CharNext(text + 4)); // stays on the terminator

    const char* dangling = "\xD6";
    EXPECT_EQ(dangling + 1, CharNext(dangling)) << "a lead byte before the terminator is one character";

    // Trail bytes of GBK lie in the lead range, so going back must walk from the start.
    const char* spaces = "\xA1\xA1\xA1\xA1";
    // From offset 4 the step back lands on the pair at 2; from offset 3, inside that pair, it
    // lands at its start, also 2.
    EXPECT_EQ(spaces + 2, CharPrev(spaces, spaces + 4));
    EXPECT_EQ(spaces + 2, CharPrev(spaces, spaces + 3));
    EXPECT_EQ(spaces, CharPrev(spaces, spaces + 2));
    // At the start of the text CharPrev returns the start itself.
    EXPECT_EQ(spaces, CharPrev(spaces, spaces));

    size_t length = 0;
    // The code is the lead byte times 256 plus the trail byte: 0xD6 and 0xD0 give 0xD6D0.
    EXPECT_EQ(0xD6D0u, ReadCharCode(ChineseAnsi.data(), ChineseAnsi.size(), &length));
    EXPECT_EQ(2u, length);
    EXPECT_EQ(0xD6u, ReadCharCode(ChineseAnsi.data(), 1, &length)) << "a cut character reads as its byte";
    EXPECT_EQ(1u, length);
}

// A lead byte joins the next byte only when that byte is in the page's trail range. In 936, '@'
// and '\' qualify, but '.', '/', '0', space, 0x7F and 0xFF do not. Code page 1252 has no lead
// bytes at all.
TEST(CodePage, ALeadByteSwallowsOnlyARealTrailByte) {
    struct Case {
        unsigned page;
        const char* text; // two bytes
        size_t length;    // of the first character
    } cases[] = {
        {936, "\xD6\xD0", 2},
        {936, "\xE7.", 1},
        {936, "\xE7/", 1},
        {936,
         "\xE7"
         "0",
         1},
        {936, "\xE7 ", 1},
        {936, "\xE7\x7F", 1},
        {936, "\xE7\xFF", 1},
        {936, "\xE7@", 2},
        {936, "\xE7\\", 2},
        {949, "\xB0\x41", 2},
        {949, "\xB0\x5C", 1},
        {949, "\xB0\x60", 1},
        {950, "\xA4\x40", 2},
        {950, "\xA4\x80", 1},
        {950, "\xA4\xA1", 2},
        {932, "\x82\xA0", 2},
        {932, "\x82\xFD", 1},
        {932, "\x82.", 1},
        {1252, "\xE7\xE7", 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetActiveCodePage(c.page));
        SCOPED_TRACE(testing::Message() << c.page << " " << std::hex << int(uint8_t(c.text[0])) << " "
                                        << int(uint8_t(c.text[1])));
        // CharLength, CharNext and ReadCharCode must agree on the length for every case.
        EXPECT_EQ(c.length, CharLength(c.text, 2));
        EXPECT_EQ(c.text + c.length, CharNext(c.text));
        size_t length = 0;
        unsigned code = ReadCharCode(c.text, 2, &length);
        EXPECT_EQ(c.length, length);
        // A two-byte code always exceeds 0xFF, because its high byte is a lead byte, at least
        // 0x81.
        EXPECT_EQ(c.length == 2, code > 0xFF);
        // The text walk agrees with the conversion: a character of two bytes converts as one.
        std::string utf8;
        if (c.length == 2) {
            EXPECT_TRUE(AnsiToUtf8(std::string_view(c.text, 2), utf8)) << "a character of the page";
        }
    }
    ASSERT_TRUE(SetActiveCodePage(936));
    const char nul[] = {'\xE7', '\0', 'a'};
    EXPECT_EQ(1u, CharLength(nul, 3)) << "the terminator is never a trail byte";
    EXPECT_EQ(char32_t(0), CharCodeToUnicode(0xE72E)) << "no character of the page";
}

TEST(CodePage, ConvertsBothWaysAndMarksWhatItCannotConvert) {
    ASSERT_TRUE(SetActiveCodePage(936));
    std::string utf8, ansi;
    std::u16string utf16;
    EXPECT_TRUE(AnsiToUtf8(ChineseAnsi + "ok", utf8));
    EXPECT_EQ(ChineseUtf8 + "ok", utf8);
    EXPECT_TRUE(Utf8ToAnsi(utf8, ansi));
    EXPECT_EQ(ChineseAnsi + "ok", ansi);
    EXPECT_TRUE(AnsiToUtf16(ChineseAnsi, utf16));
    EXPECT_EQ(ChineseUtf16, utf16);
    EXPECT_TRUE(Utf16ToAnsi(utf16, ansi));
    EXPECT_EQ(ChineseAnsi, ansi);

    EXPECT_FALSE(Utf8ToAnsi("a\xF0\x9F\x98\x80z", ansi)) << "an emoji has no GBK form";
    // A character with no form in the page becomes '?' and the call returns false; a malformed
    // UTF-8 byte is treated the same way.
    EXPECT_EQ("a?z", ansi);
    EXPECT_FALSE(Utf8ToAnsi("a\xFFz", ansi));
    EXPECT_EQ("a?z", ansi);
    EXPECT_FALSE(AnsiToUtf8("x\xD6", utf8)) << "a lead byte at the end is incomplete";
    // An incomplete character in the page text becomes the replacement character U+FFFD in UTF-8.
    EXPECT_EQ("x\xEF\xBF\xBD", utf8);
    EXPECT_FALSE(Utf16ToAnsi(std::u16string(u"a") + char16_t(0xD800) + u"b", ansi)) << "a lone surrogate";
    EXPECT_EQ("a?b", ansi);
}

// Each € of code page 1252 is one byte and three in UTF-8: a long text outgrows the converter's first
// guess at the output size, and what was converted before the growth must stay in place.
TEST(CodePage, ConvertingALongTextGrowsTheOutput) {
    ASSERT_TRUE(SetActiveCodePage(1252));
    std::string ansi, utf8, expected, back;
    for (int i = 0; i < 20000; ++i) {
        // Six of every seven bytes are euro signs, 17143 in all. The 20000 input bytes therefore
        // become 17143 × 3 + 2857 = 54286 bytes of UTF-8.
        const bool euro = i % 7 != 3;
        ansi += euro ? '\x80' : static_cast<char>('a' + i % 26);
        expected += euro ? std::string("\xE2\x82\xAC") : std::string(1, static_cast<char>('a' + i % 26));
    }
    EXPECT_TRUE(AnsiToUtf8(ansi, utf8));
    // EXPECT_TRUE with the two sizes avoids printing both long strings when the texts differ.
    EXPECT_TRUE(utf8 == expected) << "sizes " << utf8.size() << " and " << expected.size();
    EXPECT_TRUE(Utf8ToAnsi(utf8, back));
    EXPECT_TRUE(back == ansi);
    // The page goes back to 936 for the tests that follow.
    ASSERT_TRUE(SetActiveCodePage(936));
}

TEST(CodePage, CharacterCodesMapToUnicode) {
    ASSERT_TRUE(SetActiveCodePage(936));
    EXPECT_EQ(char32_t('A'), CharCodeToUnicode('A'));
    EXPECT_EQ(char32_t(0x4E2D), CharCodeToUnicode(0xD6D0));
    EXPECT_EQ(char32_t(0), CharCodeToUnicode(0xD6)) << "a lead byte alone";
    EXPECT_EQ(char32_t(0), CharCodeToUnicode(0x4142)) << "two bytes without a lead byte";
    // 0x10000 needs more than two bytes, so no character of the page has that code.
    EXPECT_EQ(char32_t(0), CharCodeToUnicode(0x10000));
}

// Four threads each convert 500 times at once. Each thread counts mismatches in its own slot, so
// no counter is shared between them.
TEST(CodePage, ThreadsConvertIndependently) {
    ASSERT_TRUE(SetActiveCodePage(936));
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                std::string utf8, ansi;
                AnsiToUtf8(ChineseAnsi, utf8);
                Utf8ToAnsi(utf8, ansi);
                if (ansi != ChineseAnsi || CharCodeToUnicode(0xD6D0) != 0x4E2D)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int f : failures)
        EXPECT_EQ(0, f);
}
