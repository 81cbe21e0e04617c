/*
 * Builds the account and password page addresses, parses the query string a browser page sends,
 * and compares addresses by origin. AddParameter appends each parameter before any fragment,
 * choosing '?' or '&' by whether a query already exists. WithMode and the account helpers stack
 * their parameters through it, with values encoded by PercentEncode. OriginOf splits an address
 * into a lower-cased scheme and host plus a port that defaults by scheme; SameOrigin and
 * IsHttpsAddress compare these parts. PageEvent keeps the first value of each known key and wipes
 * its password when destroyed.
 */
#include "app/WebLinks.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace postern {

namespace {

constexpr char PairSeparator = '&';
constexpr char KeyValueSeparator = '=';
constexpr std::string_view CommandKey = "cmd";
constexpr std::string_view LoginCommandWord = "login";
constexpr std::string_view AccountKey = "account";
constexpr std::string_view PasswordKey = "password";

constexpr const char* ModeParameter = "mode";
constexpr const char* AccountParameter = "account";

// The key's state byte is compared exactly, so any other bit set in it means no hint.
constexpr uint8_t CapsLockDownAndOn = 0x81;
constexpr uint8_t CapsLockOn = 0x01;

void Wipe(std::string& secret) {
    // explicit_bzero is a write the compiler may not drop as dead, unlike a plain memset just
    // before the buffer is released.
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a byte that is not a hexadecimal digit, and PercentDecode then keeps the '%' as it
    // is.
    return -1;
}

// The address with one more query parameter: '?' starts the query, '&' continues one.
// A fragment stays at the end.
void AddParameter(std::string& address, const char* name, std::string_view encodedValue) {
    // find returns npos when there is no '#', and min turns that into the address's end.
    size_t fragment = std::min(address.find('#'), address.size());
    std::string parameter = address.find('?') < fragment ? "&" : "?";
    parameter += name;
    parameter += '=';
    parameter += encodedValue;
    address.insert(fragment, parameter);
}

std::string WithMode(std::string_view pageAddress, int32_t webMode) {
    std::string address(pageAddress);
    // A decimal integer needs no percent-encoding, since it holds only digits and a possible minus
    // sign.
    AddParameter(address, ModeParameter, std::to_string(webMode));
    return address;
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    // The defaulted equality compares scheme, host and port as strings, so ports must be filled in
    // before any comparison.
    bool operator==(const Origin&) const = default;
};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<Origin> OriginOf(std::string_view address) {
    size_t colon = address.find("://");
    // A missing "://" or an empty scheme gives no origin.
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    Origin origin;
    origin.scheme = Lower(address.substr(0, colon));
    std::string_view rest = address.substr(colon + 3);
    // The authority runs up to the first '/', '?' or '#'.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User information is no part of the origin.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    size_t portAt = authority.rfind(':');
    // A colon counts as the port separator only when no ']' follows it. So "[::1]" keeps its
    // colons in the host, and "[::1]:8080" gives port 8080.
    if (portAt != std::string_view::npos && authority.find(']', portAt) == std::string_view::npos) {
        origin.port = std::string(authority.substr(portAt + 1));
        authority = authority.substr(0, portAt);
    }
    origin.host = Lower(authority);
    if (origin.host.empty())
        return std::nullopt;
    if (origin.port.empty())
        origin.port = origin.scheme == "https" ? "443" : origin.scheme == "http" ? "80" : "";
    return origin;
}

} // namespace

bool IsHttpsAddress(std::string_view address) {
    std::optional<Origin> origin = OriginOf(address);
    return origin && origin->scheme == "https";
}

PageEvent::~PageEvent() {
    Wipe(password);
}

void ParsePageEvent(std::string_view query, PageEvent& event) {
    bool commandSeen = false, accountSeen = false, passwordSeen = false;
    while (!query.empty()) {
        size_t end = query.find(PairSeparator);
        std::string_view pair = query.substr(0, end);
        // The last pair has no '&' after it, which empties the rest of the query and ends the
        // loop.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        size_t split = pair.find(KeyValueSeparator);
        // A pair without '=' is skipped.
        if (split == std::string_view::npos)
            continue;
        std::string_view key = pair.substr(0, split);
        std::string_view value = pair.substr(split + 1);
        if (key == CommandKey && !commandSeen) {
            commandSeen = true;
            // True only when the decoded value is exactly "login".
            event.loginCommand = PercentDecode(value) == LoginCommandWord;
        } else if (key == AccountKey && !accountSeen) {
            accountSeen = true;
            event.account = PercentDecode(value);
        } else if (key == PasswordKey && !passwordSeen) {
            passwordSeen = true;
            // For example, "cmd=login&account=a%20b&password=x" gives the login command, account
            // "a b" and password "x".
            event.password = PercentDecode(value);
        }
    }
}

std::string PercentEncode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Works on the unsigned byte so that a byte of 0x80 or above indexes the digit table
        // correctly; 0xE9, for example, becomes "%E9".
        auto byte = static_cast<uint8_t>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two more characters after the '%', both hex digits; "%4" at the end or "%zz" is
        // copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string AccountPageAddress(std::string_view pageAddress, int32_t webMode) {
    return WithMode(pageAddress, webMode);
}

std::string AccountAttentionAddress(std::string_view pageAddress, int32_t webMode,
                                    std::string_view accountName) {
    std::string address = WithMode(pageAddress, webMode);
    AddParameter(address, AccountParameter, PercentEncode(accountName));
    return address;
}

std::string PasswordPageAddress(std::string_view pageAddress, int32_t webMode) {
    return WithMode(pageAddress, webMode);
}

bool SameOrigin(std::string_view a, std::string_view b) {
    std::optional<Origin> first = OriginOf(a), second = OriginOf(b);
    // An address with no origin on either side makes the result false.
    return first && second && *first == *second;
}

bool CapsLockHintOnKeyDown(uint8_t capsLockState) {
    return capsLockState == CapsLockDownAndOn;
}

bool CapsLockHintOnFocus(uint8_t capsLockState) {
    return capsLockState == CapsLockOn;
}

} // namespace postern
