#include "support/MessageCipher.h"

#include "support/Logger.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace postern {

namespace {

// Built-in values; every side that must interoperate uses the same ones unless the settings replace
// them (docs/protocol.md lists both).
constexpr uint8_t BuiltInKey[32] = {0x71, 0x8d, 0x2b, 0xa2, 0xf5, 0xb7, 0x90, 0x72, 0x23, 0x4c, 0xb7,
                                    0x9b, 0x60, 0x16, 0xf2, 0x20, 0x56, 0xc9, 0x02, 0xe7, 0x30, 0x6a,
                                    0x18, 0x38, 0xc7, 0xbb, 0xd1, 0xb3, 0xcf, 0xe0, 0xd7, 0x5e};
constexpr uint8_t BuiltInIv[16] = {0x4b, 0x0d, 0x43, 0x57, 0x5c, 0xc1, 0x62, 0xd4,
                                   0xa0, 0x3a, 0xe8, 0x05, 0xbc, 0x72, 0xec, 0x90};

constexpr const char* KeyVariable = "POSTERN_CIPHER_KEY";
constexpr const char* IvVariable = "POSTERN_CIPHER_IV";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void ApplySetting(const char* variable, uint8_t* value, size_t size) {
    const char* text = std::getenv(variable);
    if (!text)
        return;
    if (ParseHexSetting(text, value, size))
        return;
    // The value itself is never repeated: it may be a mistyped key.
    std::fprintf(stderr, "postern: %s must be exactly %zu hexadecimal digits; using the built-in value\n",
                 variable, size * 2);
    LogMessage(Trace, "%s is malformed (needs %zu hex digits); built-in value kept", variable, size * 2);
}

const EVP_CIPHER* StreamCipherFor(uint16_t keyLength) {
    // Fetched once: an implicit fetch on every message would search the provider store each time.
    static const EVP_CIPHER* const ciphers[3] = {EVP_CIPHER_fetch(nullptr, "AES-128-CFB", nullptr),
                                                 EVP_CIPHER_fetch(nullptr, "AES-192-CFB", nullptr),
                                                 EVP_CIPHER_fetch(nullptr, "AES-256-CFB", nullptr)};
    return ciphers[(keyLength - 16) / 8];
}

const EVP_MD* Md5() {
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

bool ParseHexSetting(const char* text, uint8_t* out, size_t size) {
    if (!text || std::strlen(text) != size * 2)
        return false;
    uint8_t parsed[64];
    if (size > sizeof parsed)
        return false;
    for (size_t i = 0; i < size; ++i) {
        int high = HexValue(text[2 * i]);
        int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        parsed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    std::memcpy(out, parsed, size);
    return true;
}

CipherSettings ReadCipherSettings() {
    CipherSettings s{};
    std::memcpy(s.defaultKey, BuiltInKey, sizeof BuiltInKey);
    std::memcpy(s.fixedIv, BuiltInIv, sizeof BuiltInIv);
    ApplySetting(KeyVariable, s.defaultKey, sizeof s.defaultKey);
    ApplySetting(IvVariable, s.fixedIv, sizeof s.fixedIv);
    return s;
}

bool IsBuiltInKey(const CipherSettings& settings) {
    return std::memcmp(settings.defaultKey, BuiltInKey, sizeof BuiltInKey) == 0;
}

const CipherSettings& GetCipherSettings() {
    static const CipherSettings settings = ReadCipherSettings();
    return settings;
}

// One context per direction, each holding the expanded key; only the IV is reset per message.
struct MessageCipher::Schedule {
    EVP_CIPHER_CTX* contexts[2] = {EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_new()};
    bool ready[2] = {false, false};
    ~Schedule() {
        EVP_CIPHER_CTX_free(contexts[0]);
        EVP_CIPHER_CTX_free(contexts[1]);
    }
};

MessageCipher::MessageCipher() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The first fetch loads libcrypto's configuration and providers (tens of milliseconds). Doing it
    // here keeps it out of the first message, which a probe would otherwise count as server time.
    StreamCipherFor(DefaultKeyLength);
    Reset();
}

MessageCipher::~MessageCipher() = default;

MessageCipher::MessageCipher(const MessageCipher& other)
    : streamKeyLength(other.streamKeyLength), textKeyLength(other.textKeyLength) {
    std::memcpy(streamKey, other.streamKey, sizeof streamKey);
    std::memcpy(textKey, other.textKey, sizeof textKey);
}

MessageCipher& MessageCipher::operator=(const MessageCipher& other) {
    if (this != &other) {
        std::memcpy(streamKey, other.streamKey, sizeof streamKey);
        std::memcpy(textKey, other.textKey, sizeof textKey);
        streamKeyLength = other.streamKeyLength;
        textKeyLength = other.textKeyLength;
        schedule_.reset();
    }
    return *this;
}

void MessageCipher::Reset() {
    const CipherSettings& settings = GetCipherSettings();
    std::memcpy(streamKey, settings.defaultKey, sizeof streamKey);
    std::memset(textKey, 0, sizeof textKey);
    std::memcpy(textKey, settings.defaultKey, sizeof settings.defaultKey);
    streamKeyLength = DefaultKeyLength;
    textKeyLength = DefaultKeyLength;
    schedule_.reset();
}

bool MessageCipher::SetStreamKey(const uint8_t* key, uint16_t length) {
    if (!key || (length != 16 && length != 24 && length != 32))
        return false;
    std::memcpy(streamKey, key, length);
    streamKeyLength = length;
    schedule_.reset();
    return true;
}

bool MessageCipher::ResetStreamKey() {
    const CipherSettings& settings = GetCipherSettings();
    if (streamKeyLength == DefaultKeyLength &&
        std::memcmp(streamKey, settings.defaultKey, DefaultKeyLength) == 0)
        return true; // unchanged: the schedule stays valid
    std::memcpy(streamKey, settings.defaultKey, sizeof streamKey);
    streamKeyLength = DefaultKeyLength;
    schedule_.reset();
    return true;
}

MessageCipher::Schedule* MessageCipher::PrepareSchedule(bool encrypt) {
    if (!schedule_)
        schedule_ = std::make_unique<Schedule>();
    int direction = encrypt ? 1 : 0;
    if (!schedule_->ready[direction]) {
        if (EVP_CipherInit_ex2(schedule_->contexts[direction], StreamCipherFor(streamKeyLength), streamKey,
                               nullptr, direction, nullptr) != 1)
            return nullptr;
        schedule_->ready[direction] = true;
    }
    return schedule_.get();
}

bool MessageCipher::RunStream(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* iv,
                              unsigned start, bool encrypt) {
    uint8_t* const outputStart = output;
    const size_t totalLength = length;
    uint8_t block[BlockSize];
    std::memcpy(block, iv, BlockSize);
    // A start inside the block continues a keystream block whose bytes are the IV itself, as the
    // classic CFB routine does; the ciphertext of those bytes then forms the next feedback block.
    unsigned position = start % BlockSize;
    if (position != 0) {
        size_t head = std::min<size_t>(length, BlockSize - position);
        for (size_t i = 0; i < head; ++i) {
            uint8_t in = input[i];
            uint8_t out = static_cast<uint8_t>(block[position + i] ^ in);
            output[i] = out;
            block[position + i] = encrypt ? out : in;
        }
        input += head;
        output += head;
        length -= head;
    }
    if (length == 0)
        return true;
    Schedule* schedule = PrepareSchedule(encrypt);
    EVP_CIPHER_CTX* ctx = schedule ? schedule->contexts[encrypt ? 1 : 0] : nullptr;
    bool ok = ctx && EVP_CipherInit_ex2(ctx, nullptr, nullptr, block, encrypt ? 1 : 0, nullptr) == 1;
    while (ok && length > 0) {
        int piece = static_cast<int>(std::min<size_t>(length, INT_MAX / 2));
        int written = 0;
        ok = EVP_CipherUpdate(ctx, output, &written, input, piece) == 1 && written == piece;
        input += piece;
        output += piece;
        length -= static_cast<size_t>(piece);
    }
    if (!ok) {
        // Enciphering in place would otherwise leave the clear text where the caller expects cipher
        // text: nothing of it may remain.
        OPENSSL_cleanse(outputStart, totalLength);
    }
    return ok;
}

bool MessageCipher::EncryptStream(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* iv,
                                  unsigned start) {
    return RunStream(input, output, length, iv, start, true);
}

bool MessageCipher::DecryptStream(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* iv,
                                  unsigned start) {
    return RunStream(input, output, length, iv, start, false);
}

bool MessageCipher::Digest(const uint8_t* data, size_t length, uint8_t* output) {
    // Per thread, a context initialised once and copied into a working one per digest: allocating a
    // context per call costs more than hashing a short text, and copying a primed one costs less
    // than initialising one afresh.
    struct Contexts {
        std::unique_ptr<EVP_MD_CTX, DigestContextFree> primed{EVP_MD_CTX_new()}, work{EVP_MD_CTX_new()};
        bool ready = false;
        Contexts() {
            const EVP_MD* md = Md5();
            ready = primed && work && md && EVP_DigestInit_ex(primed.get(), md, nullptr) == 1;
        }
    };
    thread_local Contexts contexts;
    unsigned size = 0;
    bool ok = contexts.ready && EVP_MD_CTX_copy_ex(contexts.work.get(), contexts.primed.get()) == 1 &&
              EVP_DigestUpdate(contexts.work.get(), data, length) == 1 &&
              EVP_DigestFinal_ex(contexts.work.get(), output, &size) == 1 && size == 16;
    // Never hand out whatever the caller's buffer held before.
    if (!ok)
        std::memset(output, 0, 16);
    return ok;
}

std::string MessageCipher::BytesToHex(const uint8_t* data, size_t length) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex(length * 2, '\0');
    for (size_t i = 0; i < length; ++i) {
        hex[2 * i] = Digits[data[i] >> 4];
        hex[2 * i + 1] = Digits[data[i] & 0x0F];
    }
    return hex;
}

} // namespace postern
