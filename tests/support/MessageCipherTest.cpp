// The classic CFB routine is the reference for odd start positions, so this file uses it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "support/MessageCipher.h"

#include <gtest/gtest.h>
#include <openssl/aes.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace postern {
namespace {

// Makes hex.size() / 2 bytes and fills them with ParseHexSetting, recording a test failure if the
// text is refused.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes(hex.size() / 2);
    EXPECT_TRUE(ParseHexSetting(hex.c_str(), bytes.data(), bytes.size())) << hex;
    return bytes;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
    // Lowercase hex, two characters per byte, as BytesToHexAndHexSettings checks.
    return MessageCipher::BytesToHex(bytes.data(), bytes.size());
}

// A plain RC4, the slow twin of the library's text cipher.
std::vector<uint8_t> ReferenceRc4(const uint8_t* key, size_t keyLength, std::vector<uint8_t> data) {
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        // & 0xFF keeps j in 0 to 255, the same as taking it modulo 256.
        j = (j + s[i] + key[i % keyLength]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
    return data;
}

// NIST SP 800-38A, F.3.13 to F.3.18: CFB128 with AES-128, -192 and -256.
TEST(MessageCipher, MatchesPublishedCfb128Vectors) {
    const std::string iv = "000102030405060708090a0b0c0d0e0f";
    const std::string plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    struct Case {
        std::string key, cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
         "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
         "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
         "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
    };
    // Key lengths of 16, 24 and 32 bytes select AES-128, AES-192 and AES-256 through SetStreamKey.
    for (const Case& c : cases) {
        MessageCipher cipher;
        std::vector<uint8_t> key = FromHex(c.key), ivBytes = FromHex(iv), data = FromHex(plain);
        const std::vector<uint8_t> ivBefore = ivBytes;
        ASSERT_TRUE(cipher.SetStreamKey(key.data(), static_cast<uint16_t>(key.size())));
        // Encrypts in place from keystream offset 0, the same call shape the decryption below
        // uses.
        EXPECT_TRUE(cipher.EncryptStream(data.data(), data.data(), data.size(), ivBytes.data(), 0));
        EXPECT_EQ(c.cipher, ToHex(data)) << "key length " << key.size();
        // EncryptStream works from its own copy of the IV, so one IV can start every body.
        EXPECT_EQ(ivBefore, ivBytes) << "the caller's IV must not change";
        // Deciphering in odd pieces, each from the same IV, is not a continuation: only whole
        // bodies round-trip. Here the whole body.
        EXPECT_TRUE(cipher.DecryptStream(data.data(), data.data(), data.size(), ivBytes.data(), 0));
        // Decrypting the whole body from the same IV and offset gives back the plaintext.
        EXPECT_EQ(plain, ToHex(data));
    }
}

// Every length (including 0 and non-multiples of 16) and start position, both directions, against
// the classic routine with the same key schedule size.
TEST(MessageCipher, MatchesClassicCfbAtEveryLengthAndStart) {
    // A fixed seed makes every run draw the same keys and data. The failure messages print it so
    // that a failing case can be rerun.
    const unsigned seed = 20261214;
    std::mt19937 random(seed);
    for (uint16_t keyLength : {16, 24, 32}) {
        std::vector<uint8_t> key(keyLength), iv(16);
        for (auto& b : key)
            b = static_cast<uint8_t>(random());
        for (auto& b : iv)
            b = static_cast<uint8_t>(random());
        MessageCipher cipher;
        ASSERT_TRUE(cipher.SetStreamKey(key.data(), keyLength));
        AES_KEY schedule;
        // The classic routine takes the key size in bits, hence keyLength * 8. CFB uses the
        // encryption schedule in both directions, so no decryption schedule is built.
        AES_set_encrypt_key(key.data(), keyLength * 8, &schedule);
        // The lengths cover empty input, partial blocks, exact blocks and runs over many blocks;
        // for example, 4099 is 256 * 16 + 3.
        for (size_t length : {0, 1, 15, 16, 17, 31, 33, 100, 1024, 4099}) {
            // start takes the values 0, 5, 10 and 15. It is the number of keystream bytes of the
            // first block counted as already used, the same meaning num has for
            // AES_cfb128_encrypt.
            for (unsigned start = 0; start < 16; start += 5) {
                std::vector<uint8_t> plain(length);
                for (auto& b : plain)
                    b = static_cast<uint8_t>(random());
                std::vector<uint8_t> expected(length), actual(length);
                uint8_t ivCopy[16];
                // AES_cfb128_encrypt advances ivCopy and num in place. So each case starts from a
                // fresh copy, while MessageCipher receives the unchanged iv.
                std::memcpy(ivCopy, iv.data(), 16);
                int num = static_cast<int>(start);
                AES_cfb128_encrypt(plain.data(), expected.data(), length, &schedule, ivCopy, &num,
                                   AES_ENCRYPT);
                // Encrypts from the same IV and offset into a separate buffer, to be compared byte
                // for byte with the classic result.
                cipher.EncryptStream(plain.data(), actual.data(), length, iv.data(), start);
                ASSERT_EQ(expected, actual)
                    << "seed " << seed << " key " << keyLength << " length " << length << " start " << start;
                // Decrypts in place with the same IV and start, which has to restore plain.
                cipher.DecryptStream(actual.data(), actual.data(), length, iv.data(), start);
                ASSERT_EQ(plain, actual) << "seed " << seed << " length " << length << " start " << start;
            }
        }
    }
}

TEST(MessageCipher, RefusedKeyLengthKeepsPreviousKey) {
    const uint8_t iv[16] = {};
    std::vector<uint8_t> key16(16, 0x11), key20(20, 0x22), body(40, 0x5A);
    MessageCipher cipher, reference;
    ASSERT_TRUE(cipher.SetStreamKey(key16.data(), 16));
    ASSERT_TRUE(reference.SetStreamKey(key16.data(), 16));
    // 0, 8, 20, 31 and 33 are not AES key sizes. Each is refused, and StreamKeyLength stays at 16.
    for (uint16_t bad : {0, 8, 20, 31, 33}) {
        EXPECT_FALSE(cipher.SetStreamKey(key20.data(), bad)) << bad;
        EXPECT_EQ(16, cipher.StreamKeyLength());
    }
    std::vector<uint8_t> a(body.size()), b(body.size());
    cipher.EncryptStream(body.data(), a.data(), body.size(), iv);
    reference.EncryptStream(body.data(), b.data(), body.size(), iv);
    // Matching a cipher that only ever had key16 shows that the refused calls left the key as it
    // was.
    EXPECT_EQ(b, a);
}

TEST(MessageCipher, BodiesAreIndependentAndResetRestoresDefaultKey) {
    // Without SetStreamKey the cipher uses the default key from the settings.
    const uint8_t* iv = GetCipherSettings().fixedIv;
    std::vector<uint8_t> body(50, 0x33), first(50), second(50), fresh(50);
    MessageCipher cipher;
    cipher.EncryptStream(body.data(), first.data(), body.size(), iv);
    cipher.EncryptStream(body.data(), second.data(), body.size(), iv);
    // Two bodies under the same key and IV give the same bytes, so nothing carries over from one
    // EncryptStream call to the next.
    EXPECT_EQ(first, second);
    EXPECT_NE(body, first);

    std::vector<uint8_t> session(32, 0x77);
    ASSERT_TRUE(cipher.SetStreamKey(session.data(), 32));
    cipher.EncryptStream(body.data(), second.data(), body.size(), iv);
    // The 32-byte session key changes the output, and ResetStreamKey brings back the first result.
    EXPECT_NE(first, second);
    EXPECT_TRUE(cipher.ResetStreamKey());
    cipher.EncryptStream(body.data(), second.data(), body.size(), iv);
    EXPECT_EQ(first, second);

    // A copy carries the keys (and builds its own schedule).
    cipher.SetStreamKey(session.data(), 32);
    // Both the copy constructor and copy assignment are checked, each against the original's
    // output under the session key.
    MessageCipher copy(cipher);
    MessageCipher assigned;
    assigned = cipher;
    copy.EncryptStream(body.data(), first.data(), body.size(), iv);
    assigned.EncryptStream(body.data(), fresh.data(), body.size(), iv);
    cipher.EncryptStream(body.data(), second.data(), body.size(), iv);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second, fresh);
}

// RFC 1321, appendix A.5.
TEST(MessageCipher, DigestMatchesRfc1321Suite) {
    struct Case {
        const char* text;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        uint8_t digest[16];
        // Digest takes a byte pointer and a count and writes 16 bytes. The first case passes a
        // count of 0.
        MessageCipher::Digest(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text), digest);
        EXPECT_EQ(c.md5, MessageCipher::BytesToHex(digest, 16)) << '"' << c.text << '"';
    }
}

TEST(MessageCipher, TextCipherIsRc4WithTheDefaultKeyAsHex) {
    // The reference itself first, on the well-known vector.
    const uint8_t vectorKey[] = {'K', 'e', 'y'};
    std::string plainText = "Plaintext";
    // Checks ReferenceRc4 itself on the well-known "Key"/"Plaintext" vector before using it to
    // judge the library.
    EXPECT_EQ("bbf316e8d940af0ad3",
              ToHex(ReferenceRc4(vectorKey, 3, std::vector<uint8_t>(plainText.begin(), plainText.end()))));

    MessageCipher cipher;
    EXPECT_EQ("", cipher.EncryptTextToHex(""));
    // The third text holds a NUL inside its three characters, so the cipher has to use the
    // string's length rather than stop at the NUL.
    for (std::string text : {std::string("hello"), std::string("an account name"), std::string("a\0b", 3)}) {
        std::string hex = cipher.EncryptTextToHex(text);
        // One byte of ciphertext per byte of text, written as two hex characters each.
        EXPECT_EQ(text.size() * 2, hex.size());
        // The text cipher keys RC4 with the 32-byte default key from the settings and starts
        // afresh on every call, so each text is compared with a fresh reference run.
        EXPECT_EQ(ToHex(ReferenceRc4(GetCipherSettings().defaultKey, 32,
                                     std::vector<uint8_t>(text.begin(), text.end()))),
                  hex);
    }
    // The stream key never reaches the text cipher.
    std::vector<uint8_t> session(16, 0x42);
    std::string before = cipher.EncryptTextToHex("hello");
    cipher.SetStreamKey(session.data(), 16);
    // Setting a stream key leaves text encryption as it was.
    EXPECT_EQ(before, cipher.EncryptTextToHex("hello"));
}

TEST(MessageCipher, BytesToHexAndHexSettings) {
    const uint8_t bytes[] = {0x00, 0x0F, 0xA0};
    EXPECT_EQ("000fa0", MessageCipher::BytesToHex(bytes, 3));
    EXPECT_EQ("", MessageCipher::BytesToHex(bytes, 0));

    // Filled with 0xEE so that a refused parse can be seen to have written nothing to out[0].
    uint8_t out[2] = {0xEE, 0xEE};
    // Uppercase and lowercase digits are both accepted.
    EXPECT_TRUE(ParseHexSetting("0fA0", out, 2));
    EXPECT_EQ(0x0F, out[0]);
    EXPECT_EQ(0xA0, out[1]);
    // Refused inputs are an empty text, one too short, one too long, a non-hex digit, a leading
    // space and a null pointer. The text has to hold exactly two digits per output byte.
    for (const char* bad : std::initializer_list<const char*>{"", "0fa", "0fa0b", "0g00", " 0f0", nullptr}) {
        out[0] = out[1] = 0xEE;
        EXPECT_FALSE(ParseHexSetting(bad, out, 2)) << (bad ? bad : "null");
        EXPECT_EQ(0xEE, out[0]);
    }
}

bool SettingsAre(const char* key, const char* iv, const std::string& expectKey, const std::string& expectIv) {
    // A null argument removes the variable, so the built-in value applies.
    if (key)
        setenv("POSTERN_CIPHER_KEY", key, 1);
    else
        unsetenv("POSTERN_CIPHER_KEY");
    if (iv)
        setenv("POSTERN_CIPHER_IV", iv, 1);
    else
        unsetenv("POSTERN_CIPHER_IV");
    CipherSettings s = ReadCipherSettings();
    // Both variables are removed before comparing, so later tests read the built-in settings.
    unsetenv("POSTERN_CIPHER_KEY");
    unsetenv("POSTERN_CIPHER_IV");
    // Compares the 32-byte key and the 16-byte IV as hex against the expected strings.
    return MessageCipher::BytesToHex(s.defaultKey, 32) == expectKey &&
           MessageCipher::BytesToHex(s.fixedIv, 16) == expectIv;
}

TEST(MessageCipher, EnvironmentReplacesKeyAndIvAndRefusesMalformedValues) {
    // The settings used when neither variable is set.
    const std::string builtInKey = "718d2ba2f5b79072234cb79b6016f22056c902e7306a1838c7bbd1b3cfe0d75e";
    const std::string builtInIv = "4b0d43575cc162d4a03ae805bc72ec90";
    const std::string otherKey(64, 'a'), otherIv(32, 'b');
    EXPECT_TRUE(SettingsAre(nullptr, nullptr, builtInKey, builtInIv));
    // Valid values are exactly 64 and 32 hex digits.
    EXPECT_TRUE(SettingsAre(otherKey.c_str(), otherIv.c_str(), otherKey, otherIv));
    // Each variable is judged on its own. A malformed key, here "abc" and below one starting with
    // 'x', falls back to the built-in key while a valid IV still applies, and an IV one digit too
    // long falls back alone.
    EXPECT_TRUE(SettingsAre("abc", otherIv.c_str(), builtInKey, otherIv));
    EXPECT_TRUE(SettingsAre(otherKey.c_str(), (otherIv + "0").c_str(), otherKey, builtInIv));
    EXPECT_TRUE(SettingsAre(("x" + otherKey.substr(1)).c_str(), nullptr, builtInKey, builtInIv));
}

TEST(MessageCipher, TheBuiltInKeyIsKnownForWhatItIs) {
    CipherSettings settings{};
    ASSERT_TRUE(ParseHexSetting("718d2ba2f5b79072234cb79b6016f22056c902e7306a1838c7bbd1b3cfe0d75e",
                                settings.defaultKey, 32));
    EXPECT_TRUE(IsBuiltInKey(settings));
    // Flipping one bit of the last byte is enough to make the key differ.
    settings.defaultKey[31] ^= 1;
    EXPECT_FALSE(IsBuiltInKey(settings));
    // Only the key matters: the IV is no secret.
    setenv("POSTERN_CIPHER_IV", std::string(32, 'b').c_str(), 1);
    // An IV from the environment does not change the answer; only a replaced key does.
    EXPECT_TRUE(IsBuiltInKey(ReadCipherSettings()));
    setenv("POSTERN_CIPHER_KEY", std::string(64, 'a').c_str(), 1);
    EXPECT_FALSE(IsBuiltInKey(ReadCipherSettings()));
    // Both variables are cleared so that later tests read the built-in settings.
    unsetenv("POSTERN_CIPHER_KEY");
    unsetenv("POSTERN_CIPHER_IV");
}

} // namespace
} // namespace postern
