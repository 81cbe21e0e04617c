#pragma once
// The byte stream every session payload is written with and read from: little-endian integers of 1,
// 2 and 4 bytes, length-prefixed texts and raw bytes over a fixed area. An error is sticky: after an
// overflow, an underflow or a text that does not fit, every later call fails too, so a builder or a
// reader checks once at the end.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace postern {

enum class StreamError {
    None,
    Overflow,    // writing past the end of the area
    Underflow,   // reading past the end of the data
    TextTooLong, // a text longer than its field can hold
};

class ByteWriter {
public:
    ByteWriter(uint8_t* area, size_t capacity) : area_(area), capacity_(capacity) {}

    bool Int8(uint8_t value);
    bool Int16(uint16_t value);
    bool Int32(uint32_t value);
    // Length (one byte below 255; 0xFF and 16 bits up to 0xFFFD; 0xFF, 0xFFFF and 32 bits beyond),
    // then the bytes, no terminator.
    bool Text(std::string_view text);
    bool Raw(const void* data, size_t length);

    bool Ok() const { return error_ == StreamError::None; }
    StreamError Error() const { return error_; }
    size_t Position() const { return position_; }
    uint8_t* Area() const { return area_; }

private:
    bool Reserve(size_t length);

    uint8_t* area_;
    size_t capacity_;
    size_t position_ = 0;
    StreamError error_ = StreamError::None;
};

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}

    bool Int8(uint8_t& value);
    bool Int16(uint16_t& value);
    bool Int32(uint32_t& value);
    // Reads a text into a field of `capacity` bytes, terminator included: a length of capacity or
    // more is an error, so at most capacity - 1 bytes are stored, then a zero.
    bool Text(char* field, size_t capacity);
    bool Raw(void* out, size_t length);

    bool Ok() const { return error_ == StreamError::None; }
    StreamError Error() const { return error_; }
    size_t Position() const { return position_; }
    size_t Remaining() const { return length_ - position_; }

private:
    bool Take(size_t length, const uint8_t*& at);
    bool ReadLength(uint32_t& length);

    const uint8_t* data_;
    size_t length_;
    size_t position_ = 0;
    StreamError error_ = StreamError::None;
};

} // namespace postern
