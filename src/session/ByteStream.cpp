/*
 * Writes and reads the little-endian payload format over memory the caller owns: ByteWriter fills
 * a fixed area and ByteReader walks a received one. Every operation goes through Reserve or Take,
 * which check the room left and set the sticky error. After the first failure nothing more is
 * written or read, and the position stays where the failure happened. Texts carry a length prefix
 * of 1, 3 or 7 bytes, and ReadLength decodes it by the same marks the writer chose.
 */
#include "session/ByteStream.h"

#include "support/LittleEndian.h"

#include <cstring>

namespace postern {

namespace {
// A first byte of 0xFF means a 16-bit length follows, and a 16-bit 0xFFFF means a 32-bit one
// follows, which is why the short and medium limits stop below those marks.
constexpr uint8_t LongTextMark = 0xFF;
constexpr uint16_t VeryLongTextMark = 0xFFFF;
constexpr size_t LongestShortText = 254;
constexpr size_t LongestMediumText = 0xFFFD;
} // namespace

bool ByteWriter::Reserve(size_t length) {
    if (error_ != StreamError::None)
        return false;
    // Compared as the room left rather than as position_ + length, which cannot wrap because
    // position_ never exceeds capacity_.
    if (length > capacity_ - position_) {
        error_ = StreamError::Overflow;
        return false;
    }
    return true;
}

bool ByteWriter::Int8(uint8_t value) {
    if (!Reserve(1))
        return false;
    area_[position_++] = value;
    return true;
}

bool ByteWriter::Int16(uint16_t value) {
    if (!Reserve(2))
        return false;
    WriteLe16(area_ + position_, value);
    position_ += 2;
    return true;
}

bool ByteWriter::Int32(uint32_t value) {
    if (!Reserve(4))
        return false;
    WriteLe32(area_ + position_, value);
    position_ += 4;
    return true;
}

bool ByteWriter::Text(std::string_view text) {
    // A 300-byte text gets the prefix FF 2C 01 (the mark, then 300 in little-endian), followed by
    // its 300 bytes.
    if (text.size() <= LongestShortText)
        Int8(static_cast<uint8_t>(text.size()));
    else if (text.size() <= LongestMediumText)
        Int8(LongTextMark) && Int16(static_cast<uint16_t>(text.size()));
    else if (text.size() <= UINT32_MAX)
        Int8(LongTextMark) && Int16(VeryLongTextMark) && Int32(static_cast<uint32_t>(text.size()));
    else if (error_ == StreamError::None)
        error_ = StreamError::Overflow;
    return Raw(text.data(), text.size());
}

bool ByteWriter::Raw(const void* data, size_t length) {
    if (!Reserve(length))
        return false;
    if (length)
        std::memcpy(area_ + position_, data, length);
    position_ += length;
    return true;
}

bool ByteReader::Take(size_t length, const uint8_t*& at) {
    if (error_ != StreamError::None)
        return false;
    if (length > length_ - position_) {
        error_ = StreamError::Underflow;
        return false;
    }
    at = data_ + position_;
    position_ += length;
    return true;
}

bool ByteReader::Int8(uint8_t& value) {
    const uint8_t* at;
    if (!Take(1, at))
        return false;
    value = at[0];
    return true;
}

bool ByteReader::Int16(uint16_t& value) {
    const uint8_t* at;
    if (!Take(2, at))
        return false;
    value = ReadLe16(at);
    return true;
}

bool ByteReader::Int32(uint32_t& value) {
    const uint8_t* at;
    if (!Take(4, at))
        return false;
    value = ReadLe32(at);
    return true;
}

bool ByteReader::ReadLength(uint32_t& length) {
    uint8_t first = 0;
    if (!Int8(first))
        return false;
    if (first != LongTextMark) {
        length = first;
        return true;
    }
    uint16_t medium = 0;
    if (!Int16(medium))
        return false;
    if (medium != VeryLongTextMark) {
        length = medium;
        return true;
    }
    return Int32(length);
}

bool ByteReader::Text(char* field, size_t capacity) {
    uint32_t length = 0;
    if (!ReadLength(length))
        return false;
    // A length equal to capacity is refused too, since the terminator needs the last byte of the
    // field.
    if (length >= capacity) {
        error_ = StreamError::TextTooLong;
        return false;
    }
    const uint8_t* at;
    if (!Take(length, at))
        return false;
    std::memcpy(field, at, length);
    field[length] = '\0';
    return true;
}

bool ByteReader::Raw(void* out, size_t length) {
    const uint8_t* at;
    if (!Take(length, at))
        return false;
    if (length)
        std::memcpy(out, at, length);
    return true;
}

} // namespace postern
