/*
 * Builds and reads frames that have a 4-byte header. FrameWriter reserves room for the header up
 * front and appends fields through Reserve, which latches an overflow mark. Finish writes the
 * length and enciphers the payload in place. PayloadReader walks a received payload through Take,
 * which latches an underflow mark in the same way. In both classes, once a mark is set every later
 * call also fails, so callers can check once at the end.
 */
#include "net/MessageFrame.h"

#include <cstring>

namespace postern {

FrameWriter::FrameWriter(uint8_t* buffer, size_t capacity, uint16_t type)
    : buffer_(buffer), capacity_(capacity) {
    // A buffer too small for the header starts out overflowed. Reserve checks the mark before
    // subtracting, so capacity_ - size_ is never evaluated when it would wrap.
    if (capacity < FrameHeaderSize) {
        overflowed_ = true;
        return;
    }
    // The length field is 0 for now; Finish overwrites it.
    WriteLe16(buffer_, 0);
    WriteLe16(buffer_ + 2, type);
}

uint8_t* FrameWriter::Reserve(size_t length) {
    // Comparing against the room left avoids overflowing size_ + length. For example, with
    // capacity 10, a first PutU32 brings size to 8, and a second one needs 4 bytes with only 2
    // left, so the writer overflows.
    if (overflowed_ || length > capacity_ - size_) {
        overflowed_ = true;
        return nullptr;
    }
    uint8_t* at = buffer_ + size_;
    size_ += length;
    return at;
}

FrameWriter& FrameWriter::PutU8(uint8_t value) {
    if (uint8_t* at = Reserve(1))
        *at = value;
    return *this;
}

FrameWriter& FrameWriter::PutU16(uint16_t value) {
    if (uint8_t* at = Reserve(2))
        WriteLe16(at, value);
    return *this;
}

FrameWriter& FrameWriter::PutU32(uint32_t value) {
    if (uint8_t* at = Reserve(4))
        WriteLe32(at, value);
    return *this;
}

FrameWriter& FrameWriter::PutBytes(const void* data, size_t length) {
    // A zero-length put succeeds without touching data, so a null pointer is allowed then.
    if (uint8_t* at = Reserve(length); at && length)
        std::memcpy(at, data, length);
    return *this;
}

size_t FrameWriter::Finish(MessageCipher& cipher, const uint8_t* iv) {
    size_t payload = PayloadLength();
    // The header's length field is 16 bits, so a payload over 65535 bytes cannot be described and
    // the frame is refused.
    if (overflowed_ || payload > 0xFFFF)
        return 0;
    // Only the payload is enciphered; the header written here stays in the clear.
    WriteLe16(buffer_, static_cast<uint16_t>(payload));
    if (!cipher.EncryptStream(buffer_ + FrameHeaderSize, buffer_ + FrameHeaderSize, payload, iv, 0))
        return 0;
    return size_;
}

const uint8_t* PayloadReader::Take(size_t length) {
    // This compares against the bytes left, which cannot overflow. After one failed read, every
    // later read fails too, even a smaller one that would fit.
    if (underflow_ || length > length_ - offset_) {
        underflow_ = true;
        return nullptr;
    }
    const uint8_t* at = data_ + offset_;
    offset_ += length;
    return at;
}

uint8_t PayloadReader::GetU8() {
    const uint8_t* at = Take(1);
    return at ? *at : 0;
}

uint16_t PayloadReader::GetU16() {
    const uint8_t* at = Take(2);
    return at ? ReadLe16(at) : 0;
}

uint32_t PayloadReader::GetU32() {
    const uint8_t* at = Take(4);
    return at ? ReadLe32(at) : 0;
}

bool PayloadReader::GetBytes(void* out, size_t length) {
    const uint8_t* at = Take(length);
    if (!at)
        return false;
    if (length)
        std::memcpy(out, at, length);
    return true;
}

} // namespace postern
