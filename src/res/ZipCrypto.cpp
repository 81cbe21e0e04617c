/*
 * Deciphers members of traditionally encrypted zip archives. The password seeds three keys, and
 * each deciphered byte is fed back into them. CheckHeader and then Decrypt must therefore run in
 * order over the member's bytes, from its first header byte on, with a fresh ZipCrypto for each
 * member. ExpectedCheckByte picks the byte that CheckHeader compares with the header's last
 * deciphered byte.
 */
#include "res/ZipCrypto.h"

#include <array>
#include <cstring>
#include <strings.h>

namespace postern {

namespace {

// Bit 3: sizes and CRC follow the data, so the writer could not know the CRC when it wrote the
// header and used the time instead.
constexpr uint32_t DataDescriptorFlag = 0x0008;

// Each entry is the CRC-32 remainder of one byte value, reduced one bit at a time in reflected
// form.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();

inline uint32_t CrcStep(uint32_t crc, unsigned char byte) {
    return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

} // namespace

ZipCrypto::ZipCrypto(const char* password) : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
    for (const char* p = password ? password : ""; *p; ++p)
        UpdateKeys(static_cast<unsigned char>(*p));
}

ZipCrypto::~ZipCrypto() {
    // The keys are as good as the password.
    explicit_bzero(keys_, sizeof keys_);
}

void ZipCrypto::UpdateKeys(unsigned char plain) {
    keys_[0] = CrcStep(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = CrcStep(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

unsigned char ZipCrypto::KeyStreamByte() const {
    uint32_t t = (keys_[2] & 0xFFFF) | 2;
    return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
}

void ZipCrypto::Decrypt(unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        // The plaintext byte, not the ciphertext, updates the keys, so each key stream byte
        // depends on everything deciphered before it.
        unsigned char plain = data[i] ^ KeyStreamByte();
        UpdateKeys(plain);
        data[i] = plain;
    }
}

bool ZipCrypto::CheckHeader(const unsigned char* header, unsigned char expectedCheckByte) {
    // Only a copy is deciphered, but the keys still advance over all 12 bytes, which leaves them
    // ready for the data after the header.
    unsigned char copy[HeaderSize];
    std::memcpy(copy, header, HeaderSize);
    Decrypt(copy, HeaderSize);
    return copy[HeaderSize - 1] == expectedCheckByte;
}

unsigned char ZipCrypto::ExpectedCheckByte(uint32_t flags, uint32_t crc, uint32_t dosDateTime) {
    if (flags & DataDescriptorFlag)
        return static_cast<unsigned char>((dosDateTime >> 8) & 0xFF);
    return static_cast<unsigned char>(crc >> 24);
}

} // namespace postern
