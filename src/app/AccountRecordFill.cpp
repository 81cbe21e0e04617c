/*
 * Builds the host's account record in two steps: FillAccountRecord wipes it and copies the login
 * reply and the window's values into it, and ApplyAccountExtras later lays the parts of the extras
 * text on top; every text goes through CopyTextField with its destination's size.
 */
#include "app/AccountRecordFill.h"

#include "app/LoginSettings.h"
#include "app/TextFields.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace postern {

namespace {

// Separates the parts of the account extras text.
constexpr std::string_view ExtrasSeparator = "|~|";

// N comes from the destination array's type, so each reply text is copied into exactly the room of
// the field it lands in.
template <size_t N> void CopyReplyText(char (&field)[N], const char* text, size_t size) {
    CopyTextField(field, N, FieldText(text, size));
}

// Each piece before a separator becomes a part and the rest after the last one is the final part:
// "a|~|b|~|c" gives three parts, text without a separator gives one (an empty text one empty
// part), and a trailing separator adds an empty last part.
std::vector<std::string_view> SplitAt(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + separator.size());
    }
}

} // namespace

void FillAccountRecord(AccountRecord& record, const LoginResultRecord& reply,
                       const AccountRecordSource& source) {
    // Wiping first leaves every field this does not set at zero, which is how the extras fields
    // and their flag start empty.
    WipeAccountRecord(record);
    record.accountTag = source.accountTag;
    record.sessionId = reply.sessionId;
    CopyReplyText(record.accountName, reply.text12, sizeof reply.text12);
    CopyReplyText(record.secondName, reply.text63, sizeof reply.text63);
    CopyReplyText(record.sessionText, reply.sessionText, sizeof reply.sessionText);
    CopyReplyText(record.shortText, reply.text165, sizeof reply.text165);
    // FitToCharacters gives the byte count to keep, at most 30, so the password is cut before it
    // is copied.
    std::string_view password =
        source.password.substr(0, FitToCharacters(source.password, AccountRecordPasswordLimit));
    CopyTextField(record.password, sizeof record.password, password);
    CopyTextField(record.mailName, sizeof record.mailName, source.mailName);
    record.replyByte = reply.byte186;
    record.replyValue188 = reply.value188;
    record.replyValue192 = reply.value192;
    record.accountKind = static_cast<uint8_t>(source.accountKindSetting & 0xFF);
    std::memcpy(record.ticket, reply.ticket, sizeof record.ticket);
    record.replyValues224[0] = reply.value224;
    record.replyValues224[1] = reply.value228;
    record.replyValues224[2] = reply.value232;
    record.replyValues224[3] = reply.value236;
    record.replyValues224[4] = reply.value240;
    record.replyValue200 = reply.value200;
    record.replyValue196 = reply.value196;
}

size_t ApplyAccountExtras(AccountRecord& record, const AccountExtraRecord& extras) {
    // A length larger than the data field is clamped to the field's size, so the split never reads
    // past it.
    size_t length = std::min<size_t>(extras.length, sizeof extras.data);
    std::vector<std::string_view> parts = SplitAt(FieldText(extras.data, length), ExtrasSeparator);
    if (parts.size() < 3)
        return parts.size();
    CopyTextField(record.extraFirst, sizeof record.extraFirst, parts[0]);
    CopyTextField(record.extraSecond, sizeof record.extraSecond, parts[1]);
    CopyTextField(record.extraThird, sizeof record.extraThird, parts[2]);
    if (parts.size() == 4) {
        record.extraHasNumber = 1;
        record.extraNumber = static_cast<uint32_t>(DecimalValue(std::string(parts[3]).c_str()));
    }
    return parts.size();
}

void WipeAccountRecord(AccountRecord& record) {
    explicit_bzero(&record, sizeof record);
}

} // namespace postern
