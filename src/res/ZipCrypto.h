#pragma once
// The traditional zip stream cipher (three CRC-32-driven keys). The zip library we link has its
// decryption compiled out, so encrypted members are read raw and deciphered here.
#include <cstddef>
#include <cstdint>

namespace postern {

class ZipCrypto {
public:
    static constexpr size_t HeaderSize = 12;

    // Keys initialised from the password bytes.
    explicit ZipCrypto(const char* password);
    ~ZipCrypto();
    ZipCrypto(const ZipCrypto&) = delete;
    ZipCrypto& operator=(const ZipCrypto&) = delete;

    // Deciphers the 12-byte encryption header that starts the member's data and checks its last byte
    // against the expected one (the high byte of the CRC, or of the modification time when the member
    // has a data descriptor). False: the password is wrong (one wrong password in 256 passes here;
    // the CRC of the result catches it). Leaves the keys ready for the data that follows.
    bool CheckHeader(const unsigned char* header, unsigned char expectedCheckByte);

    // Deciphers in place.
    void Decrypt(unsigned char* data, size_t size);

    // The byte the header check compares with, from the member's flags, CRC and DOS date-time word.
    static unsigned char ExpectedCheckByte(uint32_t flags, uint32_t crc, uint32_t dosDateTime);

private:
    void UpdateKeys(unsigned char plain);
    unsigned char KeyStreamByte() const;

    uint32_t keys_[3];
};

} // namespace postern
