#pragma once
// The hand-off file: after a successful login the window leaves the account kind and name for the
// next instance of the library, which logs in with them without asking (AutoLoginFromHandoff). The
// password never goes into the file: it waits in the credential store under a fixed target until the
// next instance takes it. Reading clears the file's values and takes the credential away, whether
// or not the values are used.
//
// A hand-off is meant for the instance the host starts right after the login, so it is kept for
// HandoffLifetimeSeconds at most: an older one is never used, and it is deleted (values cleared,
// credential removed) by whichever reads it first, the next instance or any library start. The
// window that wrote it never deletes it itself: the host closes that window before the next instance
// reads. The age is the file's Written value (seconds since 1970), or the file's modification time
// when it has none (files of earlier installations).
//
// The file lives in the host program's folder when that folder is the user's own and nobody else can
// write into it; otherwise (a system-wide install, a shared folder) it goes to the user's state
// folder, and readers look in the same one place. It is private to the user (mode 0600), and a
// file that is a link or someone else's is never read.
#include "accounts/AccountHistory.h"

#include <string>
#include <string_view>

namespace postern {

constexpr long long HandoffLifetimeSeconds = 300;

struct HandoffLogin {
    HandoffLogin() = default;
    ~HandoffLogin();
    HandoffLogin(const HandoffLogin&) = delete;
    HandoffLogin& operator=(const HandoffLogin&) = delete;

    int accountKind = 0; // 0 (first radio button) or 1
    std::string accountName;
    std::string password;
};

// Writes the kind (secondKind: the second radio button is checked), the account name (cut to 255
// bytes on a character boundary) and an empty password value; the password goes to the credential
// store. False when the file or the credential could not be written (each failure is traced); when
// the file cannot be written the password is not kept at all.
bool WriteHandoff(bool secondKind, std::string_view accountName, std::string_view password,
                  PasswordVault& vault = SystemPasswordVault());

// Reads the hand-off and clears it. True, with the values in `login`, when the kind value was exactly
// one character; the password is the file's own value when it has one (files of earlier
// installations), otherwise the credential, which is deleted. A file whose kind is not one character
// is cleared and its credential deleted, and false is returned. A missing file: false.
bool TakeHandoff(HandoffLogin& login, PasswordVault& vault = SystemPasswordVault());

// Deletes a hand-off older than HandoffLifetimeSeconds (at library start); one still in its lifetime,
// or none, is left alone. True when one was deleted.
bool DropStaleHandoff(PasswordVault& vault = SystemPasswordVault());

// The folder the hand-off file belongs in (with its trailing '/'): the host program's folder, or the
// folder set here (tests). An empty folder goes back to the host program's.
std::string HandoffDirectory();
void SetHandoffDirectory(const std::string& folder);

} // namespace postern
