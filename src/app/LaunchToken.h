#pragma once
// The launch token: after a successful login the window leaves a fresh random value, in binary and
// as text, under a fixed key of the current user's registry store, for the program the host starts
// next.
#include <cstddef>
#include <cstdint>
#include <string>

namespace postern {

constexpr size_t LaunchTokenSize = 16;

struct LaunchToken {
    uint8_t bytes[LaunchTokenSize] = {};
    std::string text; // lower-case hexadecimal of 16 further random bytes
};

// A new token from the system's random source; false when the source gave nothing.
bool MakeLaunchToken(LaunchToken& token);

// Makes a token and stores both values; false (traced) when the source or the store failed.
bool WriteLaunchToken();

// The key and value names the token is stored under (for the program that reads it, and tests).
extern const char* const LaunchTokenKey;
extern const char* const LaunchTokenBinaryValue;
extern const char* const LaunchTokenTextValue;

} // namespace postern
