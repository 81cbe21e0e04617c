#pragma once
// The frame both protocol connections speak: 16-bit little-endian payload length, 16-bit type, then
// the payload enciphered with the body cipher (current stream key, the fixed IV, start 0). The
// header is never enciphered.
#include "support/LittleEndian.h"
#include "support/MessageCipher.h"

#include <cstddef>
#include <cstdint>

namespace postern {

constexpr size_t FrameHeaderSize = 4;
// The most payload a probe frame may carry (a receive buffer's payload area).
constexpr size_t MaxProbePayload = 16384;

// Message types of the opening handshake shared by the probe and the session.
enum MessageType : uint16_t {
    HelloMessage = 1,        // to server: 32-bit 1; from server: 32-bit result, 1 = accepted
    ServerWordMessage = 2,   // from server: 16-bit value
    RequestMessage = 11,     // to server: empty
    KeyMessage = 12,         // from server: 8-bit count (at most 32), then that many key bytes
    ShortRecordMessage = 106 // from server: 8-bit, 16-bit, 16-bit
};
constexpr size_t MaxKeyMessageCount = 32;

struct FrameHeader {
    uint16_t length;
    uint16_t type;
};

inline FrameHeader ReadFrameHeader(const uint8_t* header) {
    return {ReadLe16(header), ReadLe16(header + 2)};
}

// Builds a frame in a caller's buffer: the type, then payload fields appended little-endian;
// Finish patches the length and enciphers the payload in place. A field that does not fit marks the
// writer as overflowed and Finish then returns 0, so nothing half-built is ever sent; so does a cipher
// that cannot run, which leaves the payload zeroed rather than in the clear.
class FrameWriter {
public:
    FrameWriter(uint8_t* buffer, size_t capacity, uint16_t type);

    FrameWriter& PutU8(uint8_t value);
    FrameWriter& PutU16(uint16_t value);
    FrameWriter& PutU32(uint32_t value);
    FrameWriter& PutBytes(const void* data, size_t length);

    size_t PayloadLength() const { return size_ - FrameHeaderSize; }
    bool Overflowed() const { return overflowed_; }
    // Total frame size (header included), or 0 when the payload overflowed the buffer or exceeds
    // 65535 bytes.
    size_t Finish(MessageCipher& cipher, const uint8_t* iv);

private:
    uint8_t* Reserve(size_t length);

    uint8_t* buffer_;
    size_t capacity_;
    size_t size_ = FrameHeaderSize;
    bool overflowed_ = false;
};

// Reads payload fields in order; reading past the end sets the underflow mark and yields zeros.
class PayloadReader {
public:
    PayloadReader(const uint8_t* payload, size_t length) : data_(payload), length_(length) {}

    uint8_t GetU8();
    uint16_t GetU16();
    uint32_t GetU32();
    // Copies length bytes (or marks underflow and copies nothing).
    bool GetBytes(void* out, size_t length);

    bool Underflow() const { return underflow_; }
    size_t Remaining() const { return length_ - offset_; }

private:
    const uint8_t* Take(size_t length);

    const uint8_t* data_;
    size_t length_;
    size_t offset_ = 0;
    bool underflow_ = false;
};

} // namespace postern
