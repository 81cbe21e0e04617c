/*
 * Each `Connect` call only records the host and port and enters `Connecting`. The test then drives
 * the connection with `Connected`, `Deliver` and `Disconnected`, each of which reaches the
 * listener only while the transport is open. Everything the client sends collects in `sent`, which
 * `SentFrames` splits back into deciphered frames for checking. `ServerFrame` builds the inbound
 * frames using the same cipher settings.
 */
#pragma once
// An in-memory Transport for driving connections without sockets: the test (or fuzz target) plays
// the server by delivering bytes, which the fake hands out in pieces of at most readLimit bytes,
// calling OnReadable again while data remains and the listener takes some, as the module does.
#include "net/MessageFrame.h"
#include "net/Transport.h"
#include "support/MessageCipher.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

class FakeTransport final : public postern::Transport {
public:
    uint32_t InterfaceVersion() const override { return postern::TransportInterfaceVersion; }
    void SetListener(postern::TransportListener* l) override { listener = l; }
    postern::TransportListener* Listener() const override { return listener; }
    postern::TransportState State() const override { return state; }
    int LastError() const override { return 0; }
    bool PeerAddress(char*, size_t) const override { return false; }
    uint16_t LocalPort() const override { return 0; }
    uint64_t BytesSent() const override { return sent.size(); }
    int Connect(uint32_t p, const char* h) override {
        port = p;
        host = h ? h : "";
        ++connectCalls;
        state = postern::TransportState::Connecting;
        return 1;
    }
    uint64_t BytesReceived() const override { return 0; }
    // Incoming bytes are never trimmed; the unread part is whatever lies past `readOffset`.
    size_t Available() const override { return inbound.size() - readOffset; }
    size_t Queued() const override { return 0; }
    void Close() override {
        closed = true;
        state = postern::TransportState::Closed;
    }
    int Send(const void* data, size_t length, int) override {
        // Once closed, a send fails with -1 and nothing is recorded.
        if (closed)
            return -1;
        sent.append(static_cast<const char*>(data), length);
        ++sendCalls;
        return static_cast<int>(length);
    }
    bool IsOpen() const override { return !closed; }
    int Receive(void* buffer, size_t maxLength, int) override {
        // Keeps the largest buffer ever offered, so a test can check how much the reader asks for
        // at once.
        maxRequested = std::max(maxRequested, maxLength);
        // For example, 10 bytes waiting, `readLimit` 4 and a 100-byte buffer give 4 bytes.
        size_t n = std::min({maxLength, readLimit, Available()});
        // With nothing to hand out, a reader sees 0 (end of stream) only after `endOfStream` is
        // set, and -1 otherwise.
        if (n == 0)
            return endOfStream ? 0 : -1;
        std::memcpy(buffer, inbound.data() + readOffset, n);
        readOffset += n;
        return static_cast<int>(n);
    }

    // Events as the module would report them (nothing once closed).
    void Connected(int error = 0) {
        // Any nonzero error leaves the state `Disconnected` even though the listener is still told
        // through `OnConnected`.
        state = error ? postern::TransportState::Disconnected : postern::TransportState::Connected;
        if (!closed && listener)
            listener->OnConnected(this, error);
    }
    void Deliver(const std::string& bytes) {
        inbound += bytes;
        while (!closed && listener && Available() > 0) {
            size_t before = Available();
            listener->OnReadable(this, 0);
            // Stops when a listener call consumed nothing, so a listener that waits for more bytes
            // cannot spin forever.
            if (Available() == before)
                break;
        }
    }
    void Disconnected(int reason) {
        if (!closed && listener)
            listener->OnDisconnected(this, reason);
    }

    postern::TransportListener* listener = nullptr;
    postern::TransportState state = postern::TransportState::Idle;
    std::string host;
    uint32_t port = 0;
    int connectCalls = 0;
    int sendCalls = 0;
    bool closed = false;
    bool endOfStream = false;
    // 1 << 20 is 1 MiB; lowering it forces the listener to read a delivery in several pieces.
    size_t readLimit = 1 << 20;
    size_t maxRequested = 0;
    std::string inbound;
    size_t readOffset = 0;
    std::string sent;
};

// A frame as a server sends it: payload enciphered with the default key and the fixed IV.
inline std::string ServerFrame(uint16_t type, const std::string& payload) {
    postern::MessageCipher cipher;
    std::vector<uint8_t> buffer(postern::FrameHeaderSize + payload.size() + 1);
    postern::FrameWriter writer(buffer.data(), buffer.size(), type);
    writer.PutBytes(payload.data(), payload.size());
    // `Finish` returns the frame's actual length, and only that many bytes of the buffer are
    // returned.
    size_t size = writer.Finish(cipher, postern::GetCipherSettings().fixedIv);
    return std::string(reinterpret_cast<char*>(buffer.data()), size);
}

// Four bytes, least significant first: 0x01020304 gives 04 03 02 01.
inline std::string Le32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

struct SentFrame {
    uint16_t type;
    std::string payload; // deciphered
};

// Splits and deciphers the frames a client sent.
inline std::vector<SentFrame> SentFrames(const std::string& bytes) {
    std::vector<SentFrame> frames;
    postern::MessageCipher cipher;
    size_t at = 0;
    // Comparing the remainder instead of adding to `at` keeps the check free of overflow; a
    // partial trailing header ends the loop.
    while (bytes.size() - at >= postern::FrameHeaderSize) {
        auto header = postern::ReadFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at));
        // A frame whose payload has not fully arrived is left unparsed along with everything after
        // it.
        if (bytes.size() - at - postern::FrameHeaderSize < header.length)
            break;
        std::string payload = bytes.substr(at + postern::FrameHeaderSize, header.length);
        // Each payload is deciphered on its own, in place, with the fixed IV.
        cipher.DecryptStream(reinterpret_cast<uint8_t*>(payload.data()), reinterpret_cast<uint8_t*>(payload.data()),
                             payload.size(), postern::GetCipherSettings().fixedIv);
        frames.push_back({header.type, payload});
        at += postern::FrameHeaderSize + header.length;
    }
    return frames;
}

} // namespace testing_support
