// History files: any bytes give one entry per whole record, with every text terminated inside its
// field; writing the entries and reading them back gives the same entries.
#include "accounts/AccountHistory.h"

#include <cstdint>
#include <cstring>

using postern::AccountEntry;
using postern::AccountHistory;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool Terminated(const char* field, size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto entries = AccountHistory::DecodeRecords(data, size);
    Check(entries.size() == size / postern::HistoryRecordSize);
    for (const AccountEntry& e : entries)
        Check(Terminated(e.nameA, sizeof e.nameA) && Terminated(e.nameB, sizeof e.nameB) &&
              Terminated(e.passwordText, sizeof e.passwordText));

    std::string encoded = AccountHistory::EncodeRecords(entries);
    Check(encoded.size() == entries.size() * postern::HistoryRecordSize);
    auto back =
        AccountHistory::DecodeRecords(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
    Check(back.size() == entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        AccountEntry expected = entries[i];
        std::memset(expected.passwordText, 0, sizeof expected.passwordText); // never written
        Check(std::memcmp(&expected, &back[i], sizeof expected) == 0);
    }
    return 0;
}
