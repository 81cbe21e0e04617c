/*
 * Fixed-layout records for the session protocol's incoming payloads and for the login message,
 * with the wire type codes in SessionMessageType. Every record uses only natural alignment, so
 * padding falls where the offset comments show. The static_asserts turn any layout change into a
 * build error before a sink can read a shifted field. Readers in SessionMessages fill a zeroed
 * record, so bytes they do not write stay zero. FillLoginRecord and BuildLogin go the other way
 * for LoginRecord, and LoginDigestStream reads that record at offsets 8, 110 and 328.
 */
#pragma once
// The fixed-size records session replies are read into and the login record the login message is
// written from. Sinks read these records at fixed offsets, so every size and offset is checked at
// compile time. A record is valid only during the sink call that receives it.
#include <cstddef>
#include <cstdint>

namespace postern {

// Message types of the session protocol.
enum SessionMessageType : uint16_t {
    MsgHello = 1,
    MsgServerWord = 2,
    MsgRequestKey = 11,
    MsgKey = 12,
    MsgShortRecord = 106,
    MsgLogin = 10101,
    MsgLoginResult = 10102,
    MsgServerNotice = 10103,
    MsgPlugin = 10104,
    MsgWindow = 10105,
    MsgAccountExtra = 10106,
    MsgAccountTables = 10108,
    MsgTicketReply = 10112,
    MsgSessionStart = 10113,
    MsgVersionRequest = 10114,
    MsgVersionReply = 10115,
    MsgLoginReply = 10116,
    MsgAfterLogin = 10117,
    MsgServerList = 10118,
    MsgEntryRequest = 10119,
    MsgFilePart = 10120,
    MsgStateReply = 10122,
    MsgTicketRequest = 10123,
    MsgAccountReply = 10124,
    MsgQueueUpdate = 10135,
    MsgNamed = 10136,
    MsgQueueState = 10137,
};

// Type 1 from the server.
struct HelloReplyRecord {
    uint32_t result;
};
static_assert(sizeof(HelloReplyRecord) == 4);

// Type 2.
struct ServerWordRecord {
    uint16_t value;
};
static_assert(sizeof(ServerWordRecord) == 2);

// Type 12: the server's body key.
struct KeyRecord {
    // Both fields are bytes, so key starts right after count at offset 1 with no padding, for 33
    // bytes in all.
    uint8_t count;
    uint8_t key[32];
};
static_assert(sizeof(KeyRecord) == 33 && offsetof(KeyRecord, key) == 1);

// Type 106.
struct ShortRecord {
    // b needs 2-byte alignment, so one padding byte follows a: a at 0, b at 2, c at 4, total 6.
    uint8_t a;
    uint16_t b;
    uint16_t c;
};
static_assert(sizeof(ShortRecord) == 6);

// 10102.
struct LoginResultRecord {
    uint8_t result;          // 0
    uint32_t sessionId;      // 4
    uint32_t value8;         // 8
    char text12[51];         // 12
    char text63[51];         // 63
    char sessionText[51];    // 114
    char text165[21];        // 165
    uint8_t byte186;         // 186
    uint32_t value188;       // 188
    uint32_t value192;       // 192
    uint32_t value196;       // 196
    uint32_t value200;       // 200
    uint32_t value204;       // 204
    uint8_t ticket[16];      // 208
    uint32_t value224;       // 224
    uint32_t value228;       // 228
    uint32_t value232;       // 232
    uint32_t value236;       // 236
    uint32_t value240;       // 240
    char text244[101];       // 244
    // 345 + 255 ends exactly at 600, a multiple of 4, so the record has no tail padding.
    char text345[255];       // 345
};
static_assert(sizeof(LoginResultRecord) == 600);
static_assert(offsetof(LoginResultRecord, sessionId) == 4 && offsetof(LoginResultRecord, value8) == 8);
static_assert(offsetof(LoginResultRecord, text12) == 12 && offsetof(LoginResultRecord, text63) == 63);
static_assert(offsetof(LoginResultRecord, sessionText) == 114 && offsetof(LoginResultRecord, text165) == 165);
static_assert(offsetof(LoginResultRecord, byte186) == 186 && offsetof(LoginResultRecord, value188) == 188);
static_assert(offsetof(LoginResultRecord, value204) == 204 && offsetof(LoginResultRecord, ticket) == 208);
static_assert(offsetof(LoginResultRecord, value224) == 224 && offsetof(LoginResultRecord, value240) == 240);
static_assert(offsetof(LoginResultRecord, text244) == 244 && offsetof(LoginResultRecord, text345) == 345);

// 10103.
struct ServerNoticeRecord {
    uint32_t a;        // 0
    uint32_t b;        // 4
    uint8_t flag1;     // 8
    uint8_t flag2;     // 9
    char text[21];     // 10
};
static_assert(sizeof(ServerNoticeRecord) == 32 && offsetof(ServerNoticeRecord, flag1) == 8);
static_assert(offsetof(ServerNoticeRecord, text) == 10);

// 10106.
struct AccountExtraRecord {
    // data holds 3003 bytes against a MaxLength of 3001, so a payload of MaxLength bytes still
    // leaves the last two bytes of data zero in the zeroed record.
    static constexpr uint32_t MaxLength = 3001;
    uint8_t kind;         // 0
    char data[3003];      // 1: `length` raw bytes, the rest zero
    // data runs from 1 up to 3004, so length lands on 3004 without padding and the record ends at
    // 3008.
    uint32_t length;      // 3004
};
static_assert(sizeof(AccountExtraRecord) == 3008 && offsetof(AccountExtraRecord, data) == 1);
static_assert(offsetof(AccountExtraRecord, length) == 3004);

// 10108.
struct AccountTablesRecord {
    // Each limit equals its table's length; the counts are single bytes that can reach 255, so the
    // reader's limit check is what keeps a count inside its table.
    static constexpr uint8_t MaxCountA = 10;
    static constexpr uint8_t MaxCountB = 99;
    static constexpr uint8_t MaxCountC = 10;
    uint8_t kind;             // 0
    uint32_t value4;          // 4
    uint32_t value8;          // 8
    uint32_t value12;         // 12
    // Three padding bytes follow each byte count so its table starts on a 4-byte boundary: countA
    // at 16 puts tableA at 20, and 20 + 40 = 60 puts countB at 60 and tableB1 at 64.
    uint8_t countA;           // 16
    uint32_t tableA[10];      // 20
    uint8_t countB;           // 60
    uint32_t tableB1[99];     // 64
    // 64 + 99 * 4 = 460 places tableB2, and 460 + 396 = 856 places countC; the C tables then take
    // 860..899 and 900..939, ending at the record's 940 bytes.
    uint32_t tableB2[99];     // 460
    uint8_t countC;           // 856
    uint32_t tableC1[10];     // 860
    uint32_t tableC2[10];     // 900
};
static_assert(sizeof(AccountTablesRecord) == 940);
static_assert(offsetof(AccountTablesRecord, countA) == 16 && offsetof(AccountTablesRecord, tableA) == 20);
static_assert(offsetof(AccountTablesRecord, countB) == 60 && offsetof(AccountTablesRecord, tableB1) == 64);
static_assert(offsetof(AccountTablesRecord, tableB2) == 460 && offsetof(AccountTablesRecord, countC) == 856);
static_assert(offsetof(AccountTablesRecord, tableC1) == 860 && offsetof(AccountTablesRecord, tableC2) == 900);

// 10112.
struct TicketReplyRecord {
    uint8_t result;      // 0
    // The ticket covers 1..16, so three padding bytes (17..19) come before value at 20.
    uint8_t ticket[16];  // 1
    uint32_t value;      // 20
};
static_assert(sizeof(TicketReplyRecord) == 24 && offsetof(TicketReplyRecord, value) == 20);

// 10114.
struct VersionEntry {
    // Byte alignment and no padding (1 + 200 = 201) let the entries pack back to back.
    uint8_t kind;       // 0
    char text[200];     // 1
};
static_assert(sizeof(VersionEntry) == 201);

struct VersionRequestRecord {
    static constexpr uint32_t MaxCount = 15;
    uint32_t count;               // 0
    // 4 + 15 * 201 = 3019, and the uint32_t count rounds the record up to 3020.
    VersionEntry entries[15];     // 4
};
static_assert(sizeof(VersionRequestRecord) == 3020 && offsetof(VersionRequestRecord, entries) == 4);

// 10116.
struct LoginReplyRecord {
    uint32_t result; // 0
    uint32_t value;  // 4
};
static_assert(sizeof(LoginReplyRecord) == 8);

// 10118.
struct ServerListEntry {
    // The fields add up to 286 bytes (16 + 4 + 4 + 2 + 260); the uint32_t members round the entry
    // up to 288.
    uint8_t id[16];      // 0
    uint32_t value16;    // 16
    uint32_t value20;    // 20
    uint16_t entryValue; // 24: sent back in 10119 to ask for this entry
    char name[260];      // 26
};
static_assert(sizeof(ServerListEntry) == 288 && offsetof(ServerListEntry, entryValue) == 24);
static_assert(offsetof(ServerListEntry, name) == 26);

struct ServerListRecord {
    static constexpr uint16_t MaxCount = 50;
    uint32_t value;                 // 0
    // Two padding bytes after the 16-bit count put entries at 8, and 8 + 50 * 288 = 14408.
    uint16_t count;                 // 4
    ServerListEntry entries[50];    // 8
};
static_assert(sizeof(ServerListRecord) == 14408 && offsetof(ServerListRecord, entries) == 8);

// 10120.
struct FilePartRecord {
    // MaxChunk equals the size of data, so the clamp ReadFilePart applies keeps every stored chunk
    // inside data.
    static constexpr uint32_t MaxChunk = 3000;
    uint8_t kind;          // 0
    // name spans 1..260, so three padding bytes bring partCount to 264; data starts at 276 and
    // ends exactly at 3276.
    char name[260];        // 1
    uint32_t partCount;    // 264
    uint32_t partIndex;    // 268
    uint32_t length;       // 272
    uint8_t data[3000];    // 276
};
static_assert(sizeof(FilePartRecord) == 3276 && offsetof(FilePartRecord, partCount) == 264);
static_assert(offsetof(FilePartRecord, length) == 272 && offsetof(FilePartRecord, data) == 276);

// 10122.
struct StateReplyRecord {
    uint8_t a;       // 0
    uint8_t b;       // 1
    uint32_t value;  // 4
};
static_assert(sizeof(StateReplyRecord) == 8 && offsetof(StateReplyRecord, value) == 4);

// 10124.
struct AccountReplyRecord {
    uint8_t result;   // 0
    uint32_t value;   // 4
    // text ends at 41, and three tail padding bytes round the record to 44.
    char text[33];    // 8
};
static_assert(sizeof(AccountReplyRecord) == 44 && offsetof(AccountReplyRecord, text) == 8);

// 10135.
struct QueueUpdateRecord {
    uint32_t value;   // 0
    char text[256];   // 4
};
static_assert(sizeof(QueueUpdateRecord) == 260);

// 10137.
struct QueueStateRecord {
    uint32_t value;   // 0
    uint8_t flag;     // 4
    // text runs 5..205; three tail padding bytes give 208.
    char text[201];   // 5
};
static_assert(sizeof(QueueStateRecord) == 208 && offsetof(QueueStateRecord, text) == 5);

// The login message is written from this record (10101).
struct LoginRecord {
    // Each limit is one less than its array (50 against 51), so a text cut to its limit in the
    // zeroed record keeps a zero byte after it.
    static constexpr size_t MaxAccount = 50;
    static constexpr size_t MaxPassword = 50;
    uint8_t zero;              // 0
    uint8_t byteValue;         // 1
    uint32_t value1;           // 4
    char account[51];          // 8
    char password[51];         // 59
    // identity spans 110..311 and ends on the 4-byte boundary at 312 that versionCode needs.
    char identity[202];        // 110
    uint32_t versionCode;      // 312
    uint32_t value316;         // 316
    // Three padding bytes follow byte320, so screenWidth falls on 324.
    uint8_t byte320;           // 320
    uint32_t screenWidth;      // 324
    // The 32-bit value at offset 328 that LoginDigestStream puts into the digest stream.
    uint32_t screenWidthAgain; // 328
    uint32_t value3;           // 332
    uint32_t loginValue;       // 336
    uint32_t processorValue;   // 340
    // text344 spans 344..444 and loginText 445..663, ending at 664, a multiple of 4, so there is
    // no tail padding.
    char text344[101];         // 344
    char loginText[219];       // 445
};
static_assert(sizeof(LoginRecord) == 664);
static_assert(offsetof(LoginRecord, value1) == 4 && offsetof(LoginRecord, account) == 8);
static_assert(offsetof(LoginRecord, password) == 59 && offsetof(LoginRecord, identity) == 110);
static_assert(offsetof(LoginRecord, versionCode) == 312 && offsetof(LoginRecord, byte320) == 320);
static_assert(offsetof(LoginRecord, screenWidth) == 324 && offsetof(LoginRecord, screenWidthAgain) == 328);
static_assert(offsetof(LoginRecord, value3) == 332 && offsetof(LoginRecord, loginValue) == 336);
static_assert(offsetof(LoginRecord, processorValue) == 340 && offsetof(LoginRecord, text344) == 344);
static_assert(offsetof(LoginRecord, loginText) == 445);

} // namespace postern
