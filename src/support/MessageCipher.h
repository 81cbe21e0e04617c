#pragma once
// The cipher and digests every protocol connection embeds: AES-CFB-128 over message bodies, RC4 for
// one-shot texts rendered as hex, MD5, and the hex encoder.
#include <cstdint>
#include <memory>
#include <string>

namespace postern {

// The built-in default key (both keys start as it) and the fixed IV every frame body is enciphered
// with. Both are settings: POSTERN_CIPHER_KEY (64 hex digits) and POSTERN_CIPHER_IV (32 hex digits)
// replace the built-in values for the whole process; a malformed value is refused with a message and
// the built-in value stays. Read once, on first use.
struct CipherSettings {
    uint8_t defaultKey[32];
    uint8_t fixedIv[16];
};
const CipherSettings& GetCipherSettings();
// Reads the settings from the environment now (GetCipherSettings keeps the first result).
CipherSettings ReadCipherSettings();

// True when the settings' key is the built-in one, which every copy of the software carries: then
// anyone who sees the traffic can decipher it, the password in the login message included.
bool IsBuiltInKey(const CipherSettings& settings);
// The line the library traces, and the tools print, when a session or probe runs on that key.
constexpr const char* BuiltInKeyNotice =
    "the built-in cipher key is in use: anyone on the network path can read these messages, the "
    "password included (set POSTERN_CIPHER_KEY to a private key shared with the servers)";

// Parses exactly 2 * size hex digits (either case) into out; false (out untouched) otherwise.
bool ParseHexSetting(const char* text, uint8_t* out, size_t size);

class MessageCipher {
public:
    static constexpr uint16_t DefaultKeyLength = 32;
    static constexpr size_t BlockSize = 16;

    MessageCipher();
    ~MessageCipher();
    // Copying copies the keys; the copy builds its own key schedule when it first needs one.
    MessageCipher(const MessageCipher& other);
    MessageCipher& operator=(const MessageCipher& other);

    void Reset();
    // Accepts 16, 24 or 32 bytes (AES-128/192/256); any other length changes nothing.
    bool SetStreamKey(const uint8_t* key, uint16_t length);
    bool ResetStreamKey();

    // AES-CFB-128 from the caller's IV (never modified) at keystream position start (0..15; higher
    // values are taken modulo 16). Every call starts afresh, so bodies are independent of each
    // other. Input and output may be the same buffer. False when the cipher cannot run (libcrypto
    // offers no AES, as with only its base provider): the output is then all zeros, never the input.
    bool EncryptStream(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* iv,
                       unsigned start = 0);
    bool DecryptStream(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* iv,
                       unsigned start = 0);

    // MD5 of the data into 16 bytes; false (and 16 zero bytes) when libcrypto offers no MD5.
    static bool Digest(const uint8_t* data, size_t length, uint8_t* output);

    // RC4 over the text's bytes with the text key, as lower-case hex (two digits per byte).
    std::string EncryptTextToHex(const std::string& text) const;
    static std::string BytesToHex(const uint8_t* data, size_t length);

    uint16_t StreamKeyLength() const { return streamKeyLength; }

private:
    struct Schedule;
    bool RunStream(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* iv, unsigned start,
                   bool encrypt);
    Schedule* PrepareSchedule(bool encrypt);

    uint8_t streamKey[32];
    uint8_t textKey[128];
    uint16_t streamKeyLength;
    uint16_t textKeyLength;
    // Expanding the key on every message costs more than enciphering a short body, so the schedule
    // is kept until the stream key changes.
    std::unique_ptr<Schedule> schedule_;
};

} // namespace postern
