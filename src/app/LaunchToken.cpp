/*
 * Fills a token from two separate draws of the system's random source, one kept as raw bytes and
 * one turned into hexadecimal text, then writes both under the fixed key of the current user's
 * registry store in one call. The local copies are zeroed afterwards, whether or not the write
 * succeeded.
 */
#include "app/LaunchToken.h"

#include "platform/os/Random.h"
#include "platform/store/Registry.h"
#include "support/Logger.h"

#include <cstring>

namespace postern {

const char* const LaunchTokenKey = "Software\\Postern\\LaunchToken";
const char* const LaunchTokenBinaryValue = "Token";
const char* const LaunchTokenTextValue = "TokenText";

bool MakeLaunchToken(LaunchToken& token) {
    // A second draw, so the text is not the hexadecimal of token.bytes.
    uint8_t textBytes[LaunchTokenSize];
    if (!platform::FillRandom(token.bytes, sizeof token.bytes) ||
        !platform::FillRandom(textBytes, sizeof textBytes))
        return false;
    static const char digits[] = "0123456789abcdef";
    token.text.clear();
    for (uint8_t byte : textBytes) {
        // High nibble first: byte 0xA7 gives "a7", so 16 bytes make 32 characters.
        token.text += digits[byte >> 4];
        token.text += digits[byte & 0xF];
    }
    explicit_bzero(textBytes, sizeof textBytes);
    return true;
}

bool WriteLaunchToken() {
    LaunchToken token;
    if (!MakeLaunchToken(token)) {
        LogMessage(Trace, "launch token: the system's random source failed");
        return false;
    }
    platform::RegistryKey key;
    long result = platform::RegCreateKeyEx(platform::RegistryRoot::CurrentUser, LaunchTokenKey,
                                           platform::KEY_READ | platform::KEY_WRITE, key);
    // Both forms in one write of the store's file: each write waits for the disk.
    const platform::RegistryValueWrite writes[] = {
        {LaunchTokenBinaryValue, platform::REG_BINARY, token.bytes, sizeof token.bytes},
        {LaunchTokenTextValue, platform::REG_SZ, token.text.c_str(),
         static_cast<uint32_t>(token.text.size() + 1)},
    };
    // A failed open skips the write but still reaches the wipes below.
    if (result == platform::ERROR_SUCCESS)
        result = platform::RegSetValues(key, writes, 2);
    explicit_bzero(token.bytes, sizeof token.bytes);
    explicit_bzero(token.text.data(), token.text.size());
    if (result != platform::ERROR_SUCCESS) {
        LogMessage(Trace, "launch token: the registry store refused it (%ld)", result);
        return false;
    }
    return true;
}

} // namespace postern
