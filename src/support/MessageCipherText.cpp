// The text cipher is RC4, which libcrypto 3 offers through EVP only with the legacy provider loaded.
// The low-level calls work without it; their deprecation is silenced here and nowhere else.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "support/MessageCipher.h"

#include <openssl/rc4.h>

#include <vector>

namespace postern {

std::string MessageCipher::EncryptTextToHex(const std::string& text) const {
    if (text.empty())
        return {};
    std::vector<uint8_t> buffer(text.begin(), text.end());
    RC4_KEY key;
    RC4_set_key(&key, textKeyLength, textKey);
    RC4(&key, buffer.size(), buffer.data(), buffer.data());
    return BytesToHex(buffer.data(), buffer.size());
}

} // namespace postern
