/*
 * Tests the helpers behind the account web pages. They parse a page event's query into a login
 * command, account and password, percent-encode and decode, build account page addresses with a
 * mode and an encoded account, compare origins, and decide from a key state byte when to show the
 * Caps Lock hint. Each test runs a table of cases through one function.
 */
#include "app/WebLinks.h"

#include <gtest/gtest.h>

using namespace postern;

TEST(WebLinks, PageEventsAreSplitIntoTheirKeys) {
    struct Case {
        const char* query;
        bool command;
        const char* account;
        const char* password;
        bool login;
    };
    // Key order does not matter, the command value is case-sensitive, and the first account wins.
    // Values split at the first "=", so "a=b" stays whole, and "+" stays "+". Pairs without a
    // value or without a key are skipped. StartsLogin also needs a non-empty account and password.
    const Case cases[] = {
        {"cmd=login&account=alice&password=pw", true, "alice", "pw", true},
        {"password=pw&account=alice&cmd=login", true, "alice", "pw", true},
        {"cmd=login&account=alice&password=", true, "alice", "", false},
        {"cmd=login&password=pw", true, "", "pw", false},
        {"cmd=logout&account=alice&password=pw", false, "alice", "pw", false},
        {"cmd=Login&account=alice&password=pw", false, "alice", "pw", false},
        {"cmd=login&account=a%26b%3Dc&password=p%25w+x", true, "a&b=c", "p%w+x", true},
        {"cmd=login&account=first&account=second&password=pw", true, "first", "pw", true},
        {"cmd&account=alice&password=pw&&=x&junk", false, "alice", "pw", false},
        {"cmd=login&account=alice&password=a=b", true, "alice", "a=b", true},
        {"", false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        PageEvent event;
        ParsePageEvent(c.query, event);
        EXPECT_EQ(c.command, event.loginCommand);
        EXPECT_EQ(c.account, event.account);
        EXPECT_EQ(c.password, event.password);
        EXPECT_EQ(c.login, event.StartsLogin());
    }
}

TEST(WebLinks, PercentEncodingCoversEveryByteButTheUnreserved) {
    EXPECT_EQ("AZaz09-._~", PercentEncode("AZaz09-._~"));
    EXPECT_EQ("a%20b%26c%3Dd%3F%23%2F%25%2B", PercentEncode("a b&c=d?#/%+"));
    EXPECT_EQ("%C4%E3%00%FF", PercentEncode(std::string("\xC4\xE3\0\xFF", 4)));
    // A "%" not followed by two hex digits is kept as it stands.
    for (const char* broken : {"%", "%4", "%zz", "100%"})
        EXPECT_EQ(broken, PercentDecode(broken));
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // Every byte value, zero included, comes back after encoding and decoding.
    EXPECT_EQ(all, PercentDecode(PercentEncode(all)));
}

TEST(WebLinks, AccountAddressesCarryEncodedValuesAndNeverThePassword) {
    struct Case {
        std::string address;
        std::string expected;
    };
    // The mode goes into the query, after "&" when a query is already there and before any
    // fragment. None of these builders takes a password.
    const Case cases[] = {
        {AccountPageAddress("https://accounts.test/new", 0), "https://accounts.test/new?mode=0"},
        {AccountPageAddress("https://accounts.test/new?lang=en", -2),
         "https://accounts.test/new?lang=en&mode=-2"},
        {AccountPageAddress("https://accounts.test/new#top", 1), "https://accounts.test/new?mode=1#top"},
        {AccountAttentionAddress("https://accounts.test/fix", 3, "bob & co=1"),
         "https://accounts.test/fix?mode=3&account=bob%20%26%20co%3D1"},
        {AccountAttentionAddress("https://accounts.test/fix", 0, "\xC4\xE3"),
         "https://accounts.test/fix?mode=0&account=%C4%E3"},
        {PasswordPageAddress("https://accounts.test/lost", 5), "https://accounts.test/lost?mode=5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.address);
}

TEST(WebLinks, OnlyTheAccountPagesOwnOriginCounts) {
    const std::string page = "https://Accounts.Test/fix?mode=2";
    struct Case {
        const char* other;
        bool same;
    };
    // Scheme and host compare without case, and an explicit 443 equals https's default. User info
    // is ignored, but the host must match exactly, so a longer host, a path mentioning the page or
    // a user name spelled like the host all fail.
    const Case cases[] = {
        {"https://accounts.test/done?cmd=login", true},
        {"HTTPS://accounts.test:443/", true},
        {"https://user@accounts.test/x", true},
        {"http://accounts.test/fix", false},
        {"http://accounts.test:443/fix", false}, // the page's host and port over the other scheme
        {"https://accounts.test:8443/fix", false},
        {"https://accounts.test.evil.example/fix", false},
        {"https://evil.example/?https://accounts.test/", false},
        {"https://accounts.test@evil.example/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.same, SameOrigin(page, c.other)) << c.other;
    // Two empty addresses are not one origin.
    EXPECT_FALSE(SameOrigin("", ""));
    EXPECT_TRUE(SameOrigin("http://[::1]:8080/a", "http://[::1]:8080/b"));
    // A stated port of 8080 differs from the scheme's default port.
    EXPECT_FALSE(SameOrigin("http://[::1]:8080/a", "http://[::1]/b"));
    EXPECT_FALSE(SameOrigin("http://[::1]:8080/a", "https://[::1]:8080/b"));
    EXPECT_FALSE(SameOrigin("https://127.0.0.1:8443/a", "http://127.0.0.1:8443/a"));
}

TEST(WebLinks, TheCapsLockHintNeedsTheExactKeyState) {
    struct Case {
        uint8_t state;
        bool onKeyDown;
        bool onFocus;
    };
    // Only 0x81 gives the key-down hint and only 0x01 the focus hint; any other bit set, as in
    // 0x83 or 0xFF, gives neither.
    const Case cases[] = {
        {0x81, true, false},  {0x01, false, true},  {0x80, false, false},
        {0x00, false, false}, {0x83, false, false}, {0xFF, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.onKeyDown, CapsLockHintOnKeyDown(c.state)) << int(c.state);
        EXPECT_EQ(c.onFocus, CapsLockHintOnFocus(c.state)) << int(c.state);
    }
}
