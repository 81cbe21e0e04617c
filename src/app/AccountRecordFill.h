#pragma once
// The account record the host reads after a login (postern/AccountRecord.h): filled from the login
// reply and what the window knows, completed by the account extras message, and wiped when the
// window closes or the controller is released, because it holds the password for the host.
#include "postern/AccountRecord.h"
#include "session/SessionRecords.h"

#include <cstdint>
#include <string_view>

namespace postern {

// What the window adds to the login reply.
struct AccountRecordSource {
    int32_t accountTag = 0;         // the settings value read when the window was built
    int32_t accountKindSetting = 1; // 1, 2 or 3; its low byte is kept
    std::string_view password;      // at most 30 bytes are kept
    std::string_view mailName;      // the second-kind name when it holds '@', else empty
};

// The most password bytes the record keeps (its field holds them and a terminator, with room to spare).
constexpr size_t AccountRecordPasswordLimit = 30;

// Wipes the record, then fills it. Texts are cut to their room less one byte on character boundaries
// of the code page and terminated; the extras fields stay empty and the four-part flag 0.
void FillAccountRecord(AccountRecord& record, const LoginResultRecord& reply,
                       const AccountRecordSource& source);

// The parts of the account extras text, split at the fixed separator. With three parts or more the
// first three go into their fields; with exactly four the fourth is also kept as a number and the flag
// set. Fewer parts change nothing. Returns the number of parts.
size_t ApplyAccountExtras(AccountRecord& record, const AccountExtraRecord& extras);

// Zeroes the whole record in a way the compiler may not leave out.
void WipeAccountRecord(AccountRecord& record);

} // namespace postern
