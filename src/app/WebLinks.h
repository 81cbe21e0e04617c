#pragma once
// The window's web side: the page event a page of the pop-up browser sends to log in, the addresses
// of the account pages and the password link, and the Caps Lock hint decision of the password field.
// Every value put into an address is percent-encoded, and no address ever carries the password.
#include <cstdint>
#include <string>
#include <string_view>

namespace postern {

// What a page event (a query string of key=value pairs) asks for.
struct PageEvent {
    PageEvent() = default;
    ~PageEvent();
    PageEvent(const PageEvent&) = delete;
    PageEvent& operator=(const PageEvent&) = delete;

    bool loginCommand = false; // the command key holds the login word
    std::string account;
    std::string password;

    // The window logs in only with the command and both values present.
    bool StartsLogin() const { return loginCommand && !account.empty() && !password.empty(); }
};

// Splits the query string into pairs and the pairs into key and value; values are percent-decoded.
// Unknown keys are ignored; of a repeated key the first counts.
void ParsePageEvent(std::string_view query, PageEvent& event);

// Every byte other than ASCII letters, digits and "-._~" as %XX (upper-case hexadecimal).
std::string PercentEncode(std::string_view text);
// %XX sequences back to their bytes; anything else, a broken sequence included, as it is.
std::string PercentDecode(std::string_view text);

// The account page addresses. Mode 1 (new account): the page's address with the web mode. Mode 2
// (an account that needs attention): also the account name; the page asks for the password itself.
std::string AccountPageAddress(std::string_view pageAddress, int32_t webMode);
std::string AccountAttentionAddress(std::string_view pageAddress, int32_t webMode,
                                    std::string_view accountName);
// The password link's address: the same form as mode 1.
std::string PasswordPageAddress(std::string_view pageAddress, int32_t webMode);

// True when both addresses have the same scheme, host and port (letter case of scheme and host
// aside; a missing port is the scheme's own). An address without a scheme and host has no origin and
// matches nothing.
bool SameOrigin(std::string_view a, std::string_view b);
// True for an https address (letter case of the scheme aside).
bool IsHttpsAddress(std::string_view address);

// The Caps Lock hint: on a key-down in the password field when the key's state byte is exactly 0x81
// (down and toggled on); when the field gains the focus when it is exactly 1 (toggled on, not down).
bool CapsLockHintOnKeyDown(uint8_t capsLockState);
bool CapsLockHintOnFocus(uint8_t capsLockState);

} // namespace postern
