#pragma once
// The record of the last login that LoginController::GetAccountRecord hands out. Hosts read it at
// fixed offsets, so the layout is exact. It holds the entered password for the host's own use: the
// library never logs it, keeps the record in memory that is locked (not swapped out) and left out of
// core dumps, and wipes it when the window closes or the controller is released.
#include <cstddef>
#include <cstdint>

namespace postern {

struct AccountRecord {
    std::int32_t accountTag; // the settings value the window read at start
    std::uint32_t sessionId; // from the login reply
    char accountName[32];    // texts are NUL-terminated and cut to their room less one byte
    char secondName[32];
    char sessionText[32];
    char shortText[32];
    char password[32];    // at most 30 characters
    char extraSecond[21]; // parts of the account extras message, when one came
    char extraFirst[21];
    char extraThird[3];
    char mailName[32]; // the account name of the second kind when it contains '@'
    std::uint8_t replyByte;
    std::uint8_t reserved246[2];
    std::uint32_t replyValue188;
    std::uint32_t replyValue192;
    std::uint8_t reserved256[8];
    std::uint8_t accountKind; // low byte of the account kind setting: 1, 2 or 3
    std::uint8_t ticket[16];  // the second-phase ticket
    std::uint8_t reserved281[3];
    std::uint32_t replyValues224[5];
    std::uint32_t replyValue200;
    std::uint32_t replyValue196;
    std::uint32_t extraNumber;   // the fourth part of the extras message, as a number
    std::uint8_t extraHasNumber; // 1 when the extras message had four parts
    std::uint8_t reserved317[3];
};

static_assert(sizeof(AccountRecord) == 320);
static_assert(offsetof(AccountRecord, sessionId) == 4 && offsetof(AccountRecord, accountName) == 8);
static_assert(offsetof(AccountRecord, secondName) == 40 && offsetof(AccountRecord, sessionText) == 72);
static_assert(offsetof(AccountRecord, shortText) == 104 && offsetof(AccountRecord, password) == 136);
static_assert(offsetof(AccountRecord, extraSecond) == 168 && offsetof(AccountRecord, extraFirst) == 189);
static_assert(offsetof(AccountRecord, extraThird) == 210 && offsetof(AccountRecord, mailName) == 213);
static_assert(offsetof(AccountRecord, replyByte) == 245 && offsetof(AccountRecord, replyValue188) == 248);
static_assert(offsetof(AccountRecord, replyValue192) == 252 && offsetof(AccountRecord, accountKind) == 264);
static_assert(offsetof(AccountRecord, ticket) == 265 && offsetof(AccountRecord, replyValues224) == 284);
static_assert(offsetof(AccountRecord, replyValue200) == 304 && offsetof(AccountRecord, replyValue196) == 308);
static_assert(offsetof(AccountRecord, extraNumber) == 312 && offsetof(AccountRecord, extraHasNumber) == 316);

} // namespace postern
