/*
 * Reads the login window's settings, last-account and agreement files, and writes the agreement
 * file. Each access resolves its file name anew and loads or queries the file, so nothing is
 * cached between calls. Text values go through ReadText, which cuts them to 255 bytes. Integers go
 * through ReadInt or ReadIniInt, which fall back to a default for a missing or empty value and
 * otherwise use DecimalValue's saturating conversion. LoadSettings then clamps the timeout, caps
 * and fills the server list, and copies the selected entry into the default host and port.
 */
#include "app/LoginSettings.h"

#include "accounts/UserFiles.h"
#include "platform/store/ProfileFile.h"
#include "res/Paths.h"
#include "support/Logger.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace postern {

namespace {

constexpr const char* SettingsFileName = "postern-login.ini";
constexpr const char* GeneralSection = "General";
constexpr const char* AccountTagKey = "AccountTag";
constexpr const char* WebSection = "Web";
constexpr const char* WebModeKey = "Mode";
constexpr const char* AccountPageKey = "AccountPage";
constexpr const char* SessionSection = "Session";
constexpr const char* SessionTimeoutKey = "Timeout";
constexpr const char* ServerSection = "Servers";
constexpr const char* SelectedServerKey = "Selected";
constexpr const char* ServerCountKey = "Count";
// Formatted with the entry's index, so entry 0 is read from Host0 and Port0 and entry 3 from Host3
// and Port3.
constexpr const char* ServerHostFormat = "Host%d";
constexpr const char* ServerPortFormat = "Port%d";

constexpr const char* LastAccountFileName = "postern-last.ini";
constexpr const char* LastAccountSection = "LastAccount";
constexpr const char* LastAccountNameKey = "Name";
constexpr const char* LastAccountKindKey = "Kind";

constexpr const char* AgreementFileName = "postern-agreement.ini";
constexpr const char* AgreementSection = "Agreement";
constexpr const char* AgreementKey = "Accepted";
constexpr const char* AgreementChecked = "1";
constexpr const char* AgreementUnchecked = "0";

constexpr uint32_t ValueBufferSize = 256;

// Resolved anew on every call and turned into a path to read from; WriteAgreementChecked asks for
// a writable path instead.
std::string ResolvedFile(const char* name) {
    return ReadableFilePath(ResolveAgainstBase(name));
}

// Text values are read as into a 256-byte buffer: at most 255 bytes, empty by default.
std::string ReadText(const platform::ProfileDocument& document, const char* section, const char* key) {
    std::string value;
    if (!document.Find(section, key, value))
        return {};
    // A 300-byte value comes back as its first 255 bytes.
    if (value.size() >= ValueBufferSize)
        value.resize(ValueBufferSize - 1);
    return value;
}

int ReadInt(const platform::ProfileDocument& document, const char* section, const char* key,
            int defaultValue) {
    std::string text = ReadText(document, section, key);
    // An empty text counts as missing, so a key written as "Count=" gives the default too, while
    // "abc" gives 0.
    return text.empty() ? defaultValue : DecimalValue(text.c_str());
}

} // namespace

int32_t DecimalValue(const char* text) {
    const char* p = text;
    // Skips spaces and the control characters from tab through carriage return before the optional
    // sign.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The 32-bit conversion saturates instead of overflowing.
    int64_t value = 0;
    // Saturating at INT32_MAX + 1 keeps the 64-bit sum from overflowing on long digit runs and
    // still lets "-2147483648" reach INT32_MIN exactly.
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    // Only a positive saturated value is out of range: "99999999999" stops at 2147483648 and is
    // clamped to 2147483647, while "-99999999999" becomes -2147483648.
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

int LoadSettings(LoginSettings& settings) {
    platform::ProfileDocument document;
    // The load result is not checked; whatever the document holds is read, and every absent key
    // takes its default.
    document.Load(ResolvedFile(SettingsFileName));

    settings.accountTagValue = ReadInt(document, GeneralSection, AccountTagKey, 0);
    settings.webMode = ReadInt(document, WebSection, WebModeKey, 0);
    settings.accountPageUrl = ReadText(document, WebSection, AccountPageKey);
    int timeout = ReadInt(document, SessionSection, SessionTimeoutKey, DefaultSessionTimeoutSeconds);
    // A timeout below 1 falls back to 30 seconds and one above 3600 is cut to 3600, so 0 gives 30
    // and 5000 gives 3600.
    settings.sessionTimeoutSeconds =
        timeout < 1 ? DefaultSessionTimeoutSeconds : std::min(timeout, MaxSessionTimeoutSeconds);
    settings.selectedServer = ReadInt(document, ServerSection, SelectedServerKey, 0);
    int count = ReadInt(document, ServerSection, ServerCountKey, 0);
    // A negative count makes the loop below read no entries; a count above the cap is logged and
    // cut.
    if (count > MaxServerEntries) {
        LogMessage(Trace, "settings: server count %d cut to %d", count, MaxServerEntries);
        count = MaxServerEntries;
    }

    settings.serverEntries.clear();
    // Asks to release the capacity a previous, larger load left behind, not just the elements.
    settings.serverEntries.shrink_to_fit();
    for (int i = 0; i < count; ++i) {
        char hostKey[32], portKey[32];
        std::snprintf(hostKey, sizeof hostKey, ServerHostFormat, i);
        std::snprintf(portKey, sizeof portKey, ServerPortFormat, i);
        IniServerEntry entry;
        entry.host = ReadText(document, ServerSection, hostKey);
        // The port keeps only the low 16 bits, so 70000 becomes 4464 and -1 becomes 65535.
        entry.port = static_cast<uint16_t>(ReadInt(document, ServerSection, portKey, 0) & 0xFFFF);
        settings.serverEntries.push_back(std::move(entry));
    }
    // An index outside the list, negative or too large, leaves defaultHost and defaultPort as they
    // were before the call.
    if (settings.selectedServer >= 0 &&
        settings.selectedServer < static_cast<int32_t>(settings.serverEntries.size())) {
        const IniServerEntry& chosen = settings.serverEntries[static_cast<size_t>(settings.selectedServer)];
        settings.defaultHost = chosen.host;
        settings.defaultPort = chosen.port;
    }
    return 1;
}

int LoadLastAccount(LastAccountSettings& lastAccount) {
    platform::ProfileDocument document;
    document.Load(ResolvedFile(LastAccountFileName));
    lastAccount.lastAccountName = ReadText(document, LastAccountSection, LastAccountNameKey);
    // Both name fields start out equal.
    lastAccount.lastAccountName2 = lastAccount.lastAccountName;
    int kind = ReadInt(document, LastAccountSection, LastAccountKindKey, 0);
    // A missing, zero or negative kind is stored as 1 in both kind fields.
    if (kind <= 0)
        kind = 1;
    lastAccount.accountKindSetting = kind;
    lastAccount.lastAccountKind = kind;
    return 1;
}

int ReadIniInt(const char* section, const char* key, int defaultValue) {
    char text[ValueBufferSize];
    // Reads with an empty default into the 256-byte buffer; a returned length of 0 means nothing
    // was copied and selects the caller's default.
    uint32_t n = platform::GetPrivateProfileString(section, key, "", text, sizeof text,
                                                   ResolvedFile(SettingsFileName).c_str());
    return n == 0 ? defaultValue : DecimalValue(text);
}

bool ReadAgreementChecked() {
    // The file holds "1" or "0" as written below; any value of 0 or less reads as unchecked.
    return platform::GetPrivateProfileInt(AgreementSection, AgreementKey, 0,
                                          ResolvedFile(AgreementFileName).c_str()) > 0;
}

bool WriteAgreementChecked(bool checked) {
    // Writing needs a writable location, which may differ from the path reads use; an empty result
    // means there is none and counts as a failure.
    std::string path = WritableFilePath(ResolveAgainstBase(AgreementFileName));
    if (path.empty() ||
        !platform::WritePrivateProfileString(AgreementSection, AgreementKey,
                                             checked ? AgreementChecked : AgreementUnchecked, path.c_str())) {
        LogMessage(Trace, "settings: cannot write the agreement file %s", path.c_str());
        return false;
    }
    return true;
}

} // namespace postern
