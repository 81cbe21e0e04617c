#pragma once
// The login window's own settings files: the settings file (read), the last-account file (read) and
// the agreement file (read and written). Each is found with ResolveAgainstBase at each access. The
// file, section and key names are documented in docs/settings.md.
#include <cstdint>
#include <string>
#include <vector>

namespace postern {

struct IniServerEntry {
    std::string host; // at most 255 bytes
    uint16_t port = 0;
};

constexpr int32_t DefaultSessionTimeoutSeconds = 30;
constexpr int32_t MaxSessionTimeoutSeconds = 3600;

struct LoginSettings {
    int32_t accountTagValue = 0;
    std::string defaultHost; // at most 255 bytes
    uint16_t defaultPort = 0;
    std::vector<IniServerEntry> serverEntries;
    int32_t selectedServer = 0;
    int32_t webMode = 0;
    std::string accountPageUrl; // read by the 256-byte rule: at most 255 bytes
    // How long a login server may stay silent before the window ends the session (docs/settings.md).
    int32_t sessionTimeoutSeconds = DefaultSessionTimeoutSeconds;
};

struct LastAccountSettings {
    std::string lastAccountName;
    std::string lastAccountName2;
    int32_t accountKindSetting = 1;
    int32_t lastAccountKind = 1;
};

// More server entries than this are not read: a damaged or hostile count must not make the window
// allocate and read for ever.
constexpr int32_t MaxServerEntries = 4096;

// Fills the record from the settings file; a missing file or key gives the defaults. Returns 1.
int LoadSettings(LoginSettings& settings);
// Reads the last account's name and kind; a kind of 0 or less becomes 1. Returns 1.
int LoadLastAccount(LastAccountSettings& lastAccount);
// An integer of the settings file: the default when the value is empty or missing, otherwise its
// decimal conversion (optional sign and leading digits; 0 when there are none).
int ReadIniInt(const char* section, const char* key, int defaultValue);

// The decimal conversion a value text undergoes (the C library's rule, clamped to 32 bits).
int32_t DecimalValue(const char* text);

// The agreement box's remembered state: true when the stored value is greater than 0.
bool ReadAgreementChecked();
// Stores the box's state; false when the file cannot be written.
bool WriteAgreementChecked(bool checked);

} // namespace postern
