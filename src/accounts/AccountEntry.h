#pragma once
// One remembered account, laid out byte for byte as it is compressed into the history file.
#include <cstddef>
#include <cstdint>

namespace postern {

struct AccountEntry {
    uint32_t hasPassword;   // 1 when the password is remembered
    char nameA[128];        // account name of kind 0, NUL-terminated, may be empty
    char nameB[128];        // account name of kind 1
    char passwordText[128]; // in memory only: files keep it empty (the password is in the credential store)
    uint8_t reserved[8];
};

static_assert(sizeof(AccountEntry) == 396);
static_assert(offsetof(AccountEntry, hasPassword) == 0);
static_assert(offsetof(AccountEntry, nameA) == 4);
static_assert(offsetof(AccountEntry, nameB) == 132);
static_assert(offsetof(AccountEntry, passwordText) == 260);
static_assert(offsetof(AccountEntry, reserved) == 388);

// Account kinds: which name field is shown and searched.
constexpr int AccountKindA = 0;
constexpr int AccountKindB = 1;

} // namespace postern
