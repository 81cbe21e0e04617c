// The probe's receive state machine and dispatch over arbitrary byte streams, delivered in pieces.
// Input: byte 0 = read size (1-16, from its low four bits + 1); byte 1 = flags (bit 0: the transport
// connects first, else the probe stays Idle; bit 1: the rest is frames with plaintext payloads,
// which the target enciphers as a server would, so the fuzzer reaches the handshake's messages);
// the rest = the server's bytes.
#include "../../tests/net/FakeTransport.h"
#include "net/ProbeConnection.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

testing_support::FakeTransport* fake = nullptr;
postern::Transport* CreateFake(uint32_t, uint32_t) { return fake; }
uint32_t tick = 1000;
uint32_t Ticks() { return tick; }

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Enciphers each complete frame's payload in place; a truncated tail is left as it is.
std::string EncipherFrames(std::string bytes) {
    postern::MessageCipher cipher;
    size_t at = 0;
    while (bytes.size() - at >= postern::FrameHeaderSize) {
        auto header = postern::ReadFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at));
        size_t end = at + postern::FrameHeaderSize + header.length;
        if (end > bytes.size())
            break;
        auto* payload = reinterpret_cast<uint8_t*>(bytes.data() + at + postern::FrameHeaderSize);
        cipher.EncryptStream(payload, payload, header.length, postern::GetCipherSettings().fixedIv);
        at = end;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    testing_support::FakeTransport transport;
    transport.readLimit = (data[0] & 0x0F) + 1u;
    fake = &transport;
    tick = 1000;
    bool connect = data[1] & 1;
    std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
    if (data[1] & 2)
        stream = EncipherFrames(stream);

    auto* probe = new postern::ProbeConnection(&CreateFake, &Ticks);
    probe->Connect(4000, "127.0.0.1");
    if (connect)
        transport.Connected();
    for (size_t at = 0; at < stream.size(); at += 7) {
        ++tick;
        transport.Deliver(stream.substr(at, 7));
    }
    // The module reports the end of the stream after the last byte (of a connection it made).
    transport.endOfStream = true;
    if (connect)
        transport.Disconnected(0);

    postern::ProbeState state = probe->State();
    Check(state >= postern::ProbeState::Idle && state <= postern::ProbeState::Failed);
    if (!connect) {
        // Messages are dropped unread before the probe leaves Idle; only a framing error ends it.
        Check(state == postern::ProbeState::Idle || state == postern::ProbeState::Failed);
        Check(transport.sent.empty());
    } else {
        // Every input ends with the disconnect, so the probe has finished one way or the other.
        Check(state == postern::ProbeState::Completed || state == postern::ProbeState::Failed);
        Check(transport.closed);
    }
    if (state == postern::ProbeState::Completed)
        Check(probe->Duration() <= tick - 1000);
    if (state == postern::ProbeState::Failed)
        Check(probe->Duration() == 0);
    // Only hellos and requests ever leave, well formed.
    auto frames = testing_support::SentFrames(transport.sent);
    size_t total = 0;
    for (const auto& frame : frames) {
        total += postern::FrameHeaderSize + frame.payload.size();
        if (frame.type == postern::HelloMessage)
            Check(frame.payload == testing_support::Le32(1));
        else
            Check(frame.type == postern::RequestMessage && frame.payload.empty());
    }
    Check(total == transport.sent.size());
    Check(transport.maxRequested <= postern::MaxProbePayload);
    probe->Advance(0);
    delete probe;
    return 0;
}
