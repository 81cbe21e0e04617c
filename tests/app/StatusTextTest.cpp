/*
 * Tests the login status texts. LoginResultText turns a result record into a message,
 * MakeStatusLine cuts a line to thirty characters and keeps the whole text as a tip, FormatBounded
 * formats into a bounded buffer without splitting two-byte characters, and EventText puts a time
 * in front of a text. Reply builds a record from a status and an optional server text.
 */
#include "app/StatusText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

using namespace postern;

namespace {

// One character of two bytes in the default code page (936).
const std::string Wide = "\xC4\xE3";

std::string Repeat(const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

LoginResultRecord Reply(int status, const std::string& ownText = {}) {
    LoginResultRecord reply{};
    reply.result = static_cast<uint8_t>(status);
    // The record starts zeroed and the copy stops one byte short of the field, so the field keeps
    // its terminating zero.
    std::memcpy(reply.text244, ownText.data(), std::min(ownText.size(), sizeof reply.text244 - 1));
    return reply;
}

} // namespace

TEST(StatusText, EachStatusHasItsText) {
    // Statuses that share a meaning share one text; 1 and 11 carry their own; the rest are numbered.
    for (auto [a, b] : {std::pair{3, 4}, {54, 66}, {15, 113}, {115, 116}, {99, 117}}) {
        EXPECT_EQ(LoginResultText(Reply(a)), LoginResultText(Reply(b))) << a << " " << b;
        EXPECT_EQ(std::string::npos, LoginResultText(Reply(a)).find("status")) << a;
    }
    EXPECT_NE(LoginResultText(Reply(3)), LoginResultText(Reply(5)));
    EXPECT_EQ("Logged in.", LoginResultText(Reply(0)));

    // Each of these has a text of its own: the set catches any two that coincide.
    const int fixed[] = {0,  2,  5,  6,   7,   8,   9,   10,  12,  13,  51,  52,  53,  61,  62,  63,  64,
                         65, 97, 98, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 114, 152};
    std::set<std::string> seen;
    for (int status : fixed) {
        std::string text = LoginResultText(Reply(status));
        EXPECT_EQ(std::string::npos, text.find("status")) << status;
        EXPECT_TRUE(seen.insert(text).second) << status << " shares its text: " << text;
    }

    EXPECT_EQ("Login failed (status 14).", LoginResultText(Reply(14)));
    EXPECT_EQ("Login failed (status 153).", LoginResultText(Reply(153)));
    EXPECT_EQ("Login failed (status 255).", LoginResultText(Reply(255)));
    // A status between fixed ones, such as 100, still gets the numbered fallback.
    EXPECT_EQ("Login failed (status 100).", LoginResultText(Reply(100)));
}

TEST(StatusText, TheServersOwnTextIsShownAsItIs) {
    // The server's text is not used as a format, so % sequences come through unchanged.
    EXPECT_EQ("Come back at 10%s %n", LoginResultText(Reply(1, "Come back at 10%s %n")));
    EXPECT_EQ("", LoginResultText(Reply(11)));
    LoginResultRecord full = Reply(11);
    std::memset(full.text244, 'x', sizeof full.text244); // a field without its end
    // All bytes of the field are shown and nothing past it is read.
    EXPECT_EQ(std::string(sizeof full.text244, 'x'), LoginResultText(full));
}

TEST(StatusText, TheLineCutsAtThirtyCharactersAndKeepsTheTextAsTip) {
    struct Case {
        std::string text;
        std::string shown;
        std::string tip;
    };
    // Lengths count characters, not bytes: 31 wide characters are 62 bytes but are cut to 30
    // characters. A text of exactly 30 already gets "..." and a tip; below that the tip is empty.
    const Case cases[] = {
        {"", "", ""},
        {std::string(29, 'a'), std::string(29, 'a'), ""},
        {std::string(30, 'a'), std::string(30, 'a') + "...", std::string(30, 'a')},
        {std::string(31, 'a'), std::string(30, 'a') + "...", std::string(31, 'a')},
        {Repeat(Wide, 29), Repeat(Wide, 29), ""},
        {Repeat(Wide, 31), Repeat(Wide, 30) + "...", Repeat(Wide, 31)},
        {"a" + Repeat(Wide, 40), "a" + Repeat(Wide, 29) + "...", "a" + Repeat(Wide, 40)},
    };
    for (const Case& c : cases) {
        StatusLine line = MakeStatusLine(c.text);
        EXPECT_EQ(c.shown, line.shown) << c.text;
        EXPECT_EQ(c.tip, line.tip) << c.text;
    }
}

TEST(StatusText, FormattingIsBoundedAndCutsWholeCharacters) {
    std::string server = "100% sure %s%n";
    EXPECT_EQ("Server: 100% sure %s%n", FormatBounded(StatusFormatCapacity, "Server: %s", server.c_str()));
    // Capacity 6 leaves 5 bytes for "ab" plus two wide characters (6 bytes), and 5 would split the
    // second one, so only 4 bytes are kept.
    EXPECT_EQ("ab" + Wide, FormatBounded(6, "%s", ("ab" + Wide + Wide).c_str())); // 5 bytes of room
    EXPECT_EQ("abc", FormatBounded(4, "%s", "abcdef"));
    std::string big(20000, 'q');
    // One byte of the capacity is kept for the terminator.
    EXPECT_EQ(StatusFormatCapacity - 1, FormatBounded(StatusFormatCapacity, "%s", big.c_str()).size());
}

TEST(StatusText, EventsCarryTheLocalTime) {
    std::tm time{};
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 7;
    EXPECT_EQ("09:05:07 Connecting %d", EventText(time, "Connecting %d"));
    time.tm_hour = 23;
    time.tm_min = 59;
    time.tm_sec = 59;
    EXPECT_EQ("23:59:59 ", EventText(time, ""));

    std::string now = EventTextNow("x");
    // "HH:MM:SS x" is 10 characters: two colons, a space and the text.
    ASSERT_EQ(10u, now.size());
    EXPECT_EQ(':', now[2]);
    EXPECT_EQ(':', now[5]);
    EXPECT_EQ(" x", now.substr(8));
}
