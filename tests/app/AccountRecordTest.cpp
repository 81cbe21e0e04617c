/*
 * Checks how an account record is built from a login reply and the caller's values, how its texts
 * are cut to fit without splitting a two-byte character, how the extras text is split on |~| into
 * three texts and an optional number, and that wiping zeroes every byte. Each test builds a reply
 * with SampleReply and fills a record with FillAccountRecord. ApplyAccountExtras runs after a fill
 * and leaves the other fields as they were.
 */
#include "app/AccountRecordFill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace postern;

namespace {

// "ni" in the default code page (936): one character of two bytes.
const std::string Wide = "\xC4\xE3";

// The assert keeps one byte free so the field ends in a NUL, and zeroing first leaves no bytes of
// an earlier text past the new one; a failed assert returns only from Put.
template <size_t N> void Put(char (&field)[N], const std::string& text) {
    ASSERT_LT(text.size(), N);
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
}

LoginResultRecord SampleReply() {
    // Every field gets a distinct value, and the ticket runs 0xF0 to 0xFF, so a field copied to
    // the wrong place shows up.
    LoginResultRecord reply{};
    reply.sessionId = 0x11223344;
    Put(reply.text12, "alice");
    Put(reply.text63, "alice@example.org");
    Put(reply.sessionText, "session-7");
    Put(reply.text165, "short");
    reply.byte186 = 0xAB;
    reply.value188 = 188;
    reply.value192 = 192;
    reply.value196 = 196;
    reply.value200 = 200;
    for (uint8_t i = 0; i < 16; ++i)
        reply.ticket[i] = static_cast<uint8_t>(0xF0 + i);
    reply.value224 = 224;
    reply.value228 = 228;
    reply.value232 = 232;
    reply.value236 = 236;
    reply.value240 = 240;
    return reply;
}

AccountExtraRecord Extras(const std::string& text) {
    AccountExtraRecord extras{};
    // Only the given text is copied; the rest of data stays zero from the value-initialization.
    std::memcpy(extras.data, text.data(), text.size());
    extras.length = static_cast<uint32_t>(text.size());
    return extras;
}

} // namespace

TEST(AccountRecord, TakesEveryFieldFromItsSource) {
    AccountRecord record;
    std::memset(&record, 0x5A, sizeof record); // what an earlier login left
    // The four values are the tag, the kind, the password and the mail name, in that order, as the
    // checks below show.
    FillAccountRecord(record, SampleReply(), {7, 0x0102, "secret", "alice@example.org"});

    EXPECT_EQ(7, record.accountTag);
    EXPECT_EQ(0x11223344u, record.sessionId);
    EXPECT_STREQ("alice", record.accountName);
    EXPECT_STREQ("alice@example.org", record.secondName);
    EXPECT_STREQ("session-7", record.sessionText);
    EXPECT_STREQ("short", record.shortText);
    EXPECT_STREQ("secret", record.password);
    EXPECT_STREQ("alice@example.org", record.mailName);
    EXPECT_EQ(0xAB, record.replyByte);
    EXPECT_EQ(188u, record.replyValue188);
    EXPECT_EQ(192u, record.replyValue192);
    EXPECT_EQ(0x02, record.accountKind); // the low byte
    EXPECT_EQ(0xF0, record.ticket[0]);
    EXPECT_EQ(0xFF, record.ticket[15]);
    EXPECT_EQ((std::vector<uint32_t>{224, 228, 232, 236, 240}),
              std::vector<uint32_t>(record.replyValues224, record.replyValues224 + 5));
    EXPECT_EQ(200u, record.replyValue200);
    EXPECT_EQ(196u, record.replyValue196);
    // Nothing of the earlier contents is left: the extras and the four-part flag start empty.
    EXPECT_STREQ("", record.extraFirst);
    EXPECT_EQ(0u, record.extraNumber);
    EXPECT_EQ(0, record.extraHasNumber);
    EXPECT_EQ(0, record.reserved317[0]);
}

static std::string Repeat(const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

TEST(AccountRecord, CutsTextsToTheirRoomOnCharacterBoundaries) {
    struct Case {
        const char* what;
        std::string replyName; // into the 32-byte name field (the reply's field holds 50)
        std::string password;  // at most 30 bytes kept
        std::string expectedName;
        std::string expectedPassword;
    };
    // The name keeps at most 31 bytes and the password 30, and a two-byte character that would
    // cross the limit is dropped whole: 30 n plus Wide is 32 bytes, so only the 30 n remain; 17
    // wide characters (34 bytes) become 15 (30 bytes), since 16 would need 32.
    const Case cases[] = {
        {"fits", "bob", "pw", "bob", "pw"},
        {"single bytes", std::string(50, 'n'), std::string(40, 'p'), std::string(31, 'n'),
         std::string(30, 'p')},
        {"a wide character across the end", std::string(30, 'n') + Wide, std::string(29, 'p') + Wide,
         std::string(30, 'n'), std::string(29, 'p')},
        {"wide characters only", Repeat(Wide, 17), Repeat(Wide, 16), Repeat(Wide, 15), Repeat(Wide, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoginResultRecord reply = SampleReply();
        Put(reply.text12, c.replyName);
        AccountRecord record;
        FillAccountRecord(record, reply, {0, 1, c.password, ""});
        EXPECT_EQ(c.expectedName, std::string(record.accountName));
        EXPECT_EQ(c.expectedPassword, std::string(record.password));
    }
}

TEST(AccountRecord, ExtrasSplitIntoTheirFields) {
    struct Case {
        std::string text;
        size_t parts;
        std::string first, second, third;
        uint8_t hasNumber;
        uint32_t number;
    };
    // Fewer than three parts leaves every text empty; a fourth part sets the number from its
    // leading digits, so -3abc gives -3 as unsigned; a fifth part drops the number. Each text
    // keeps at most 20 bytes, so 25 f become 20 and a wide character after 20 s is dropped.
    const Case cases[] = {
        {"one|~|two|~|xy", 3, "one", "two", "xy", 0, 0},
        {"one|~|two|~|xy|~|42", 4, "one", "two", "xy", 1, 42},
        {"one|~|two|~|xy|~|-3abc", 4, "one", "two", "xy", 1, static_cast<uint32_t>(-3)},
        {"a|~|b|~|c|~|d|~|e", 5, "a", "b", "c", 0, 0},
        {"|~||~|", 3, "", "", "", 0, 0},
        {std::string(25, 'f') + "|~|" + std::string(20, 's') + Wide + "|~|" + "x" + Wide, 3,
         std::string(20, 'f'), std::string(20, 's'), "x", 0, 0},
        {"only|~|two", 2, "", "", "", 0, 0},
        {"no separator", 1, "", "", "", 0, 0},
        {"a|~b|~c", 1, "", "", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AccountRecord record;
        FillAccountRecord(record, SampleReply(), {});
        // The return value is the number of parts found, even when the texts stay empty.
        EXPECT_EQ(c.parts, ApplyAccountExtras(record, Extras(c.text)));
        EXPECT_EQ(c.first, record.extraFirst);
        EXPECT_EQ(c.second, record.extraSecond);
        EXPECT_EQ(c.third, record.extraThird);
        EXPECT_EQ(c.hasNumber, record.extraHasNumber);
        EXPECT_EQ(c.number, record.extraNumber);
        EXPECT_STREQ("alice", record.accountName); // the rest is left alone
    }
}

TEST(AccountRecord, ExtrasNeverReadPastTheirLength) {
    AccountExtraRecord extras = Extras("a|~|b|~|c|~|7");
    // Bytes from 13 on are overwritten with z, so only a read past the length could reach the |~|7
    // that follows.
    extras.length = 9; // "a|~|b|~|c": the fourth part is beyond the length
    std::memset(extras.data + 13, 'z', sizeof extras.data - 13);
    AccountRecord record{};
    EXPECT_EQ(3u, ApplyAccountExtras(record, extras));
    EXPECT_EQ(0, record.extraHasNumber);

    extras.length = 0xFFFFFFFF; // a damaged length is bounded by the record
    std::memset(extras.data, 'q', sizeof extras.data);
    // The all-q buffer has no separator, so the whole bounded data counts as one part.
    EXPECT_EQ(1u, ApplyAccountExtras(record, extras));
}

TEST(AccountRecord, WipeZeroesEveryByte) {
    AccountRecord record;
    FillAccountRecord(record, SampleReply(), {9, 2, "secret", "m@x"});
    WipeAccountRecord(record);
    AccountRecord zero{};
    // The wiped record must equal a value-initialized one byte for byte.
    EXPECT_EQ(0, std::memcmp(&record, &zero, sizeof record));
}
