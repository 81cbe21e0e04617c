/*
 * Builds the session's outgoing frames and reads incoming payloads into fixed records. Every
 * builder wraps a SessionFrame in a FrameBuilder. The FrameBuilder writes a zero length and the
 * message type, lets the builder append fields through a ByteWriter, and on Finish patches the
 * length to the payload size. Each reader zeroes its record, then reads fields in wire order. It
 * fails on the first short read, or on a count or length beyond the record's room. Helpers also
 * fill the login record from the caller's fields, build the login digest input and pack a version
 * text into one number.
 */
#include "session/SessionMessages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace postern {

// The writer is bounded by SessionFrameCapacity, so no builder writes past frame.bytes. The length
// is cleared first, so a frame whose Finish fails reads as empty.
FrameBuilder::FrameBuilder(SessionFrame& frame, uint16_t type)
    : frame_(frame), writer_(frame.bytes, SessionFrameCapacity) {
    frame_.length = 0;
    // Placeholder for the payload length, overwritten by Finish once the payload size is known.
    writer_.Int16(0);
    writer_.Int16(type);
}

bool FrameBuilder::Finish() {
    // A write that ran out of room leaves the frame's length at 0, and the call reports false.
    if (!writer_.Ok())
        return false;
    // The length field counts only the payload: a frame with four bytes of fields after the header
    // gets 4.
    size_t payload = writer_.Position() - SessionFrameHeader;
    WriteLe16(frame_.bytes, static_cast<uint16_t>(payload));
    frame_.length = writer_.Position();
    return true;
}

bool BuildHello(SessionFrame& frame) {
    FrameBuilder b(frame, MsgHello);
    // The hello payload is the single 32-bit value 1.
    b.Payload().Int32(1);
    return b.Finish();
}

bool BuildKeyRequest(SessionFrame& frame) {
    FrameBuilder b(frame, MsgRequestKey);
    // The key request has no payload, so its length field is 0.
    return b.Finish();
}

bool BuildSessionStart(SessionFrame& frame, uint32_t value1) {
    FrameBuilder b(frame, MsgSessionStart);
    // The && chain stops at the first failed write. Its value is dropped because Finish checks the
    // writer's state.
    b.Payload().Int32(value1) && b.Payload().Int32(0) && b.Payload().Int32(0);
    return b.Finish();
}

bool BuildVersionReply(SessionFrame& frame, uint32_t value1, uint32_t versionValue) {
    FrameBuilder b(frame, MsgVersionReply);
    b.Payload().Int32(value1) && b.Payload().Int32(0) && b.Payload().Int32(versionValue);
    return b.Finish();
}

bool BuildAfterLogin(SessionFrame& frame, uint32_t value1, uint32_t value2) {
    FrameBuilder b(frame, MsgAfterLogin);
    b.Payload().Int32(value1) && b.Payload().Int32(value2);
    return b.Finish();
}

bool BuildEntryRequest(SessionFrame& frame, uint32_t listValue, uint32_t value1, uint16_t entryValue) {
    FrameBuilder b(frame, MsgEntryRequest);
    ByteWriter& w = b.Payload();
    w.Int32(listValue) && w.Int32(value1) && w.Int32(0) && w.Int16(entryValue);
    return b.Finish();
}

bool BuildTicketRequest(SessionFrame& frame, uint32_t value1, uint32_t sessionId, std::string_view account,
                        const uint8_t ticket[16], uint32_t value) {
    FrameBuilder b(frame, MsgTicketRequest);
    ByteWriter& w = b.Payload();
    // The account is cut to LoginRecord::MaxAccount characters, the same bound the login record
    // uses.
    w.Int32(value1) && w.Int32(sessionId) && w.Text(account.substr(0, LoginRecord::MaxAccount)) &&
        w.Raw(ticket, 16) && w.Int32(value);
    return b.Finish();
}

bool BuildNamed(SessionFrame& frame, uint32_t value, std::string_view text) {
    // Texts longer than 20 characters are cut to their first 20 before writing.
    constexpr size_t MaxNamedText = 20;
    FrameBuilder b(frame, MsgNamed);
    b.Payload().Int32(value) && b.Payload().Text(text.substr(0, MaxNamedText));
    return b.Finish();
}

namespace {

// Reads a fixed field up to its first zero byte, or across its whole capacity when there is none,
// so an unterminated field is never overread.
std::string_view FieldText(const char* field, size_t capacity) {
    return std::string_view(field, strnlen(field, capacity));
}

// Copies the smallest of the text's size, the limit and capacity - 1, then always terminates. For
// capacity 8, limit 20 and a 10-character text, 7 bytes are copied and field[7] is zero. Capacity
// must be at least 1.
void CopyCut(char* field, size_t capacity, std::string_view text, size_t limit) {
    size_t n = std::min({text.size(), limit, capacity - 1});
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace

bool BuildLogin(SessionFrame& frame, const LoginRecord& r, const uint8_t digest[16]) {
    FrameBuilder b(frame, MsgLogin);
    ByteWriter& w = b.Payload();
    // Fields go out in wire order, each text only up to its terminator. The 16-byte digest is
    // written raw between loginText and text344.
    w.Int8(r.zero) && w.Int8(r.byteValue) && w.Int32(r.value1) &&
        w.Text(FieldText(r.account, sizeof(r.account))) &&
        w.Text(FieldText(r.password, sizeof(r.password))) &&
        w.Text(FieldText(r.identity, sizeof(r.identity))) && w.Int32(r.versionCode) && w.Int32(r.value316) &&
        w.Int8(r.byte320) && w.Int32(r.value3) && w.Int32(r.screenWidth) && w.Int32(r.screenWidthAgain) &&
        w.Int32(r.loginValue) && w.Int32(r.processorValue) &&
        w.Text(FieldText(r.loginText, sizeof(r.loginText))) && w.Raw(digest, 16) &&
        w.Text(FieldText(r.text344, sizeof(r.text344)));
    return b.Finish();
}

std::string LoginDigestText() {
    // A non-empty POSTERN_LOGIN_DIGEST_TEXT in the environment replaces the built-in text. An
    // unset or empty variable falls back to DefaultLoginDigestText.
    if (const char* text = std::getenv("POSTERN_LOGIN_DIGEST_TEXT"); text && *text)
        return text;
    return DefaultLoginDigestText;
}

std::string LoginDigestStream(const LoginRecord& r, std::string_view digestText) {
    std::string_view account = FieldText(r.account, sizeof(r.account));
    std::string_view identity = FieldText(r.identity, sizeof(r.identity));
    // The area has room for the three texts plus 11 bytes per text and 4 for the 32-bit width.
    std::vector<uint8_t> area(digestText.size() + account.size() + identity.size() + 3 * 11 + 4);
    ByteWriter w(area.data(), area.size());
    // The order is digest text, account, width, identity. The width is the screenWidthAgain copy,
    // which FillLoginRecord sets equal to screenWidth.
    w.Text(digestText) && w.Text(account) && w.Int32(r.screenWidthAgain) && w.Text(identity);
    // Only the bytes the writer reached are returned, not the whole area.
    return std::string(reinterpret_cast<const char*>(area.data()), w.Position());
}

void FillLoginRecord(LoginRecord& r, const LoginFields& f) {
    // Zeroing first leaves every field not set below (zero, value316, byte320, text344) at zero.
    // loginText's last byte stays zero only because of this, since the copies below write at most
    // sizeof - 1 bytes.
    std::memset(&r, 0, sizeof(r));
    r.byteValue = f.byteValue;
    r.value1 = f.value1;
    // Account and password are bounded both by their MaxAccount or MaxPassword limit and by their
    // field size.
    CopyCut(r.account, sizeof(r.account), f.account, LoginRecord::MaxAccount);
    CopyCut(r.password, sizeof(r.password), f.password, LoginRecord::MaxPassword);
    // The identity is handed on as a zero-terminated text: a zero byte inside it ends it.
    std::string_view identity = f.identity.substr(0, f.identity.find('\0'));
    CopyCut(r.identity, sizeof(r.identity), identity, sizeof(r.identity) - 1);
    r.versionCode = f.versionCode;
    r.value3 = f.value3;
    r.screenWidth = f.screenWidth;
    // The width is stored twice, and LoginDigestStream reads this second copy.
    r.screenWidthAgain = f.screenWidth;
    r.loginValue = f.loginValue;
    r.processorValue = f.processorValue;
    // The second text is copied over the first without a terminator, so a shorter B leaves the tail
    // of A in place.
    for (std::string_view text : {f.textA, f.textB})
        if (!text.empty())
            std::memcpy(r.loginText, text.data(), std::min(text.size(), sizeof(r.loginText) - 1));
}

namespace {

// Splits on the separator and drops empty pieces: "1..2." gives "1" and "2". The loop runs while
// start <= size so the last piece is taken, and end + 1 then passes the size and stops it.
std::vector<std::string_view> SplitSkippingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Leading blanks, an optional sign, digits up to the first other character; 0 without digits.
long long DecimalPrefix(std::string_view piece) {
    size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-'))
        negative = piece[i++] == '-';
    long long value = 0;
    // Accumulation stops once the value reaches 100000000, so at most nine digits count and the
    // long long never overflows. For example, "  -12x" gives -12.
    while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9' && value < 100000000)
        value = value * 10 + (piece[i++] - '0');
    return negative ? -value : value;
}

} // namespace

uint32_t VersionValue(std::string_view text) {
    // Dots are tried first, and commas only when dots give fewer than four non-empty pieces.
    // Pieces past the fourth are ignored.
    std::vector<std::string_view> pieces = SplitSkippingEmpty(text, '.');
    if (pieces.size() < 4)
        pieces = SplitSkippingEmpty(text, ',');
    if (pieces.size() < 4)
        return 0;
    long long kind = DecimalPrefix(pieces[0]);
    long long year = DecimalPrefix(pieces[1]);
    long long month = DecimalPrefix(pieces[2]);
    long long day = DecimalPrefix(pieces[3]);
    // The ranges keep each field within its bits: kind in 2, year in 13 (8191 is the largest),
    // month in 4 and day in 5. Any value outside them, like a missing piece, gives 0.
    if (kind < 0 || kind > 3 || year < 2000 || year > 8191 || month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    // The layout is day in bits 0-4, month in 5-8, year in 9-21 and kind in 22-23.
    return static_cast<uint32_t>((kind << 22) | (year << 9) | (month << 5) | day);
}

// ---- Readers ----------------------------------------------------------------------------------

namespace {

template <typename Record> ByteReader Begin(const uint8_t* payload, size_t length, Record& record) {
    // Zeroing the record first means fields a failed read never reached stay zero instead of
    // keeping old contents.
    std::memset(&record, 0, sizeof(record));
    return ByteReader(payload, length);
}

} // namespace

bool ReadHelloReply(const uint8_t* p, size_t n, HelloReplyRecord& r) {
    ByteReader s = Begin(p, n, r);
    return s.Int32(r.result);
}

bool ReadServerWord(const uint8_t* p, size_t n, ServerWordRecord& r) {
    ByteReader s = Begin(p, n, r);
    return s.Int16(r.value);
}

bool ReadKey(const uint8_t* p, size_t n, KeyRecord& r) {
    ByteReader s = Begin(p, n, r);
    // The count byte is checked against the key array before the raw read, so a count larger than
    // the array is refused.
    return s.Int8(r.count) && r.count <= sizeof(r.key) && s.Raw(r.key, r.count);
}

bool ReadShortRecord(const uint8_t* p, size_t n, ShortRecord& r) {
    ByteReader s = Begin(p, n, r);
    return s.Int8(r.a) && s.Int16(r.b) && s.Int16(r.c);
}

bool ReadLoginResult(const uint8_t* p, size_t n, LoginResultRecord& r) {
    ByteReader s = Begin(p, n, r);
    // Fields are read in wire order, which differs from the numbering in the members' names. The
    // first short read fails the whole record.
    return s.Int8(r.result) && s.Int32(r.sessionId) && s.Text(r.text12, sizeof(r.text12)) &&
           s.Text(r.text63, sizeof(r.text63)) && s.Text(r.sessionText, sizeof(r.sessionText)) &&
           s.Text(r.text165, sizeof(r.text165)) && s.Int8(r.byte186) && s.Int32(r.value188) &&
           s.Int32(r.value192) && s.Raw(r.ticket, sizeof(r.ticket)) && s.Int32(r.value224) &&
           s.Int32(r.value228) && s.Int32(r.value232) && s.Int32(r.value236) && s.Int32(r.value240) &&
           s.Text(r.text244, sizeof(r.text244)) && s.Int32(r.value196) && s.Int32(r.value8) &&
           s.Text(r.text345, sizeof(r.text345)) && s.Int32(r.value200) && s.Int32(r.value204);
}

bool ReadServerNotice(const uint8_t* p, size_t n, ServerNoticeRecord& r) {
    ByteReader s = Begin(p, n, r);
    return s.Int32(r.a) && s.Int32(r.b) && s.Int8(r.flag1) && s.Int8(r.flag2) &&
           s.Text(r.text, sizeof(r.text));
}

bool ReadAccountExtra(const uint8_t* p, size_t n, AccountExtraRecord& r) {
    ByteReader s = Begin(p, n, r);
    // The declared length must fit AccountExtraRecord::MaxLength before any data is copied.
    return s.Int8(r.kind) && s.Int32(r.length) && r.length <= AccountExtraRecord::MaxLength &&
           s.Raw(r.data, r.length);
}

bool ReadAccountTables(const uint8_t* p, size_t n, AccountTablesRecord& r) {
    ByteReader s = Begin(p, n, r);
    if (!(s.Int8(r.kind) && s.Int32(r.value4) && s.Int32(r.value8) && s.Int32(r.value12)))
        return false;
    // Each count is checked against its table's maximum before its loop, keeping every index
    // inside the arrays.
    if (!s.Int8(r.countA) || r.countA > AccountTablesRecord::MaxCountA)
        return false;
    for (uint8_t i = 0; i < r.countA; ++i)
        if (!s.Int32(r.tableA[i]))
            return false;
    if (!s.Int8(r.countB) || r.countB > AccountTablesRecord::MaxCountB)
        return false;
    for (uint8_t i = 0; i < r.countB; ++i)
        if (!s.Int32(r.tableB1[i]) || !s.Int32(r.tableB2[i]))
            return false;
    if (!s.Int8(r.countC) || r.countC > AccountTablesRecord::MaxCountC)
        return false;
    for (uint8_t i = 0; i < r.countC; ++i)
        if (!s.Int32(r.tableC1[i]) || !s.Int32(r.tableC2[i]))
            return false;
    return true;
}

bool ReadTicketReply(const uint8_t* p, size_t n, TicketReplyRecord& r) {
    ByteReader s = Begin(p, n, r);
    return s.Int8(r.result) && s.Raw(r.ticket, sizeof(r.ticket)) && s.Int32(r.value);
}

bool ReadVersionRequest(const uint8_t* p, size_t n, VersionRequestRecord& r) {
    ByteReader s = Begin(p, n, r);
    // A count above MaxCount fails before any entry is read.
    if (!s.Int32(r.count) || r.count > VersionRequestRecord::MaxCount)
        return false;
    for (uint32_t i = 0; i < r.count; ++i)
        if (!s.Int8(r.entries[i].kind) || !s.Text(r.entries[i].text, sizeof(r.entries[i].text)))
            return false;
    return true;
}

bool ReadLoginReply(const uint8_t* p, size_t n, LoginReplyRecord& r) {
    ByteReader s = Begin(p, n, r);
    return s.Int32(r.result) && s.Int32(r.value);
}

bool ReadServerList(const uint8_t* p, size_t n, ServerListRecord& r) {
    ByteReader s = Begin(p, n, r);
    // The count is bounded by MaxCount before entries are read, and each entry's fields must all
    // read or the whole list fails.
    if (!s.Int32(r.value) || !s.Int16(r.count) || r.count > ServerListRecord::MaxCount)
        return false;
    for (uint16_t i = 0; i < r.count; ++i) {
        ServerListEntry& e = r.entries[i];
        if (!(s.Raw(e.id, sizeof(e.id)) && s.Int32(e.value16) && s.Int32(e.value20) &&
              s.Int16(e.entryValue) && s.Text(e.name, sizeof(e.name))))
            return false;
    }
    return true;
}

bool ReadFilePart(const uint8_t* p, size_t n, FilePartRecord& r) {
    ByteReader s = Begin(p, n, r);
    if (!(s.Int8(r.kind) && s.Text(r.name, sizeof(r.name)) && s.Int32(r.partCount) && s.Int32(r.partIndex) &&
          s.Int32(r.length)))
        return false;
    // A declared length over MaxChunk is cut to MaxChunk rather than refused, and the rest of the
    // payload is left unread. The record's length then holds the cut value.
    r.length = std::min(r.length, FilePartRecord::MaxChunk);
    return s.Raw(r.data, r.length);
}

bool ReadStateReply(const uint8_t* p, size_t n, StateReplyRecord& r) {
    ByteReader s = Begin(p, n, r);
    return s.Int8(r.a) && s.Int8(r.b) && s.Int32(r.value);
}

bool ReadAccountReply(const uint8_t* p, size_t n, AccountReplyRecord& r) {
    ByteReader s = Begin(p, n, r);
    return s.Int8(r.result) && s.Int32(r.value) && s.Text(r.text, sizeof(r.text));
}

bool ReadQueueUpdate(const uint8_t* p, size_t n, QueueUpdateRecord& r) {
    ByteReader s = Begin(p, n, r);
    return s.Int32(r.value) && s.Text(r.text, sizeof(r.text));
}

bool ReadQueueState(const uint8_t* p, size_t n, QueueStateRecord& r) {
    ByteReader s = Begin(p, n, r);
    return s.Int32(r.value) && s.Int8(r.flag) && s.Text(r.text, sizeof(r.text));
}

} // namespace postern
