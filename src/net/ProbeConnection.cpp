/*
 * Runs one timed handshake probe. Connect opens a transport and stamps the start tick. The
 * transport's callbacks then send hello, gather incoming frames into MessageQueue buffers and hand
 * them to OnMessage, and a key message completes the probe with its duration. Every callback holds
 * callbackLock_, so the destructor and Advance(0) can wait for one still running. State, start,
 * duration and the transport pointer are atomics the owner's thread reads; every ending goes
 * through Complete or Closing, which reset the stream key, close the transport and call the
 * finished handler.
 */
#include "net/ProbeConnection.h"

#include "net/CompanionModule.h"
#include "platform/os/Clock.h"
#include "support/Logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace postern {

namespace {

// ProtocolError shows at most this many payload bytes in hex, and its dump buffer is sized from
// it.
constexpr size_t DumpedPayloadBytes = 32;
// One read takes up to this much of the stream; a longer frame arrives over several reads.
constexpr size_t ReadChunkBytes = 1024;
constexpr const char* DumpByteFormat = "%02x";
constexpr const char* DumpMoreMarker = "...";

// Default clock of the default constructor; tests pass their own TickSource instead.
uint32_t SystemTickCount() {
    return platform::GetTickCount();
}

} // namespace

// Any value outside the five states, such as one cast from the int 7, falls through to "Unknown".
const char* ProbeStateName(ProbeState state) {
    switch (state) {
    case ProbeState::Idle:
        return "Idle";
    case ProbeState::HelloSent:
        return "HelloSent";
    case ProbeState::RequestSent:
        return "RequestSent";
    case ProbeState::Completed:
        return "Completed";
    case ProbeState::Failed:
        return "Failed";
    }
    return "Unknown";
}

// Delegates with the real transport creator and tick count so that both constructors share one
// body.
ProbeConnection::ProbeConnection() : ProbeConnection(&CreateTransport, &SystemTickCount) {}

ProbeConnection::ProbeConnection(TransportCreator createTransport, TickSource tickCount)
    : createTransport_(createTransport), tickCount_(tickCount) {
    cipher.Reset();
    std::memset(sendBuffer, 0, sizeof sendBuffer);
}

// The transport is not closed here: the owner calls Advance(0) first, after which no callback can
// reach this object.
ProbeConnection::~ProbeConnection() {
    // Any callback still running finishes first, so the buffer of a partly received frame is
    // released only once OnReadable can no longer touch current.
    WaitForCallbacks();
    ReleaseBuffer(current);
}

// Taking and dropping the lock returns only once no callback holds it; the guard has no other use.
void ProbeConnection::WaitForCallbacks() {
    std::lock_guard<std::mutex> wait(callbackLock_);
}

// A transport left from an earlier call is reused; otherwise one is made through
// CreateSecuredTransport, with an empty maker when no creator was given. With no transport, only a
// trace line is written and nothing connects.
void ProbeConnection::Connect(uint16_t port, const char* host, const TransportSecurity& security) {
    Transport* t = transport.load();
    if (!t) {
        TransportMaker make;
        if (createTransport_)
            make = [this](uint32_t version, uint32_t reserved) {
                return createTransport_(version, reserved);
            };
        t = CreateSecuredTransport(make, security, "probe");
        if (!t)
            LogMessage(Trace, "probe %s:%u: no transport", host ? host : "", port);
        transport.store(t);
    }
    if (t)
        t->SetListener(this);
    // The start tick is taken before the connect request, so the measured duration covers
    // connecting and, over TLS, its handshake too.
    start.store(tickCount_());
    duration.store(0);
    if (t && !t->Connect(port, host))
        LogMessage(Trace, "probe %s:%u: connect request refused", host ? host : "", port);
}

// The exchange hands the pointer to exactly one caller, so a callback and the owner racing here
// close the transport once between them.
void ProbeConnection::CloseTransport() {
    if (Transport* t = transport.exchange(nullptr))
        t->Close();
}

// Codes 1 to 4 mirror the handshake steps the callbacks take on their own; 0 and any unknown code
// tear down, and 0 is returned when nothing further can happen.
int ProbeConnection::Advance(int code, uintptr_t, uintptr_t) {
    switch (code) {
    case 0:
        CloseTransport();
        WaitForCallbacks();
        return 0;
    case 1:
        // The stream key starts afresh before hello, as in OnConnected, so the forced hello is
        // enciphered like a normal one.
        cipher.ResetStreamKey();
        if (!SendHello())
            return 0;
        state.store(ProbeState::HelloSent);
        return 1;
    case 2:
        if (!SendRequest())
            return 0;
        state.store(ProbeState::RequestSent);
        return 1;
    case 3:
        Complete();
        return 1;
    // A forced failure clears start and duration, so Duration reads 0 just as after Closing.
    case 4:
        cipher.ResetStreamKey();
        CloseTransport();
        start.store(0);
        duration.store(0);
        state.store(ProbeState::Failed);
        Finished();
        return 1;
    default:
        CloseTransport();
        WaitForCallbacks();
        return 0;
    }
}

// Duration is stored with release before the Completed state, so an owner that sees Completed
// through State's acquire load also sees the duration.
void ProbeConnection::Complete() {
    cipher.ResetStreamKey();
    CloseTransport();
    // Unsigned subtraction survives a tick wrap: start 0xFFFFFF00 and now 0x100 give 0x200, that
    // is 512 ms.
    duration.store(tickCount_() - start.load(), std::memory_order_release);
    start.store(0);
    state.store(ProbeState::Completed, std::memory_order_release);
    Finished();
}

// The log line is written after Finished, so the handler runs before the formatting work.
void ProbeConnection::Closing(const char* format, ...) {
    cipher.ResetStreamKey();
    CloseTransport();
    start.store(0);
    duration.store(0);
    state.store(ProbeState::Failed, std::memory_order_release);
    Finished();
    va_list arguments;
    va_start(arguments, format);
    LogMessageV(Trace, format, arguments);
    va_end(arguments);
}

// Finish returns the built frame's size in sendBuffer, and 0 when it could not be built.
bool ProbeConnection::SendFrame(FrameWriter& frame) {
    size_t size = frame.Finish(cipher, GetCipherSettings().fixedIv);
    if (size == 0) {
        // Probe frames are a few fixed bytes: only a cipher that cannot run stops one being built,
        // and then nothing may go out in the clear.
        Closing("probe: cannot encipher a message of type %u; closing", ReadLe16(sendBuffer + 2));
        return false;
    }
    Transport* t = transport.load();
    if (!t)
        return true; // closed meanwhile: the failure has been reported already
    // A probe frame is a few bytes; a refusal means the connection is already going, which the
    // transport reports on its own.
    if (t->Send(sendBuffer, size, 0) < 0)
        LogMessage(Trace, "probe: send of type %u refused", ReadLe16(sendBuffer + 2));
    return true;
}

// The hello payload is the 32-bit value 1; OnMessage goes on to the request only when the
// answering hello also carries 1.
bool ProbeConnection::SendHello() {
    FrameWriter frame(sendBuffer, sizeof sendBuffer, HelloMessage);
    frame.PutU32(1);
    return SendFrame(frame);
}

bool ProbeConnection::SendRequest() {
    FrameWriter frame(sendBuffer, sizeof sendBuffer, RequestMessage);
    return SendFrame(frame);
}

// A failed connect ends the probe with the transport's reason, if it gives one; a successful one
// sends hello at once.
void ProbeConnection::OnConnected(Transport* t, int error) {
    std::lock_guard<std::mutex> busy(callbackLock_);
    cipher.ResetStreamKey();
    if (error != 0) {
        std::string reason = TransportFailureReason(t);
        Closing("probe: connect failed (error %d)%s%s", error, reason.empty() ? "" : ": ", reason.c_str());
        return;
    }
    if (!SendHello())
        return;
    state.store(ProbeState::HelloSent, std::memory_order_release);
}

void ProbeConnection::OnDisconnected(Transport*, int reason) {
    std::lock_guard<std::mutex> busy(callbackLock_);
    Closing("probe: disconnected (reason %d)", reason);
}

// Frames go out directly from SendFrame, so writability needs no handling.
void ProbeConnection::OnWritable(Transport*, int) {}

void ProbeConnection::OnReadable(Transport* t, int error) {
    std::lock_guard<std::mutex> busy(callbackLock_);
    if (error != 0) {
        Closing("probe: receive error %d", error);
        return;
    }
    // What the socket holds, up to a chunk, in one read: the handshake's frames are small, and
    // reading each header word and payload on its own cost a system call apiece.
    uint8_t chunk[ReadChunkBytes];
    int n = t->Receive(chunk, sizeof chunk, 0);
    // A read of 0 or less ends the probe; missing is taken before the buffer is released, since it
    // reads the buffer's own counts.
    if (n <= 0) {
        if (current) {
            size_t missing = current->announcedLength - current->received;
            // Dropping the partial payload and reading on would take its remaining bytes for a
            // header, so the stream cannot continue.
            ReleaseBuffer(current);
            current = nullptr;
            Closing("probe: stream ended inside a frame (read %d, %zu bytes missing)", n, missing);
        } else {
            Closing("probe: header read returned %d", n);
        }
        return;
    }
    // A single chunk may hold the end of one frame, several whole frames and the start of another;
    // each pass consumes either payload bytes for current or header bytes.
    const uint8_t* next = chunk;
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
        // A finished probe has closed its transport: what followed in the same read is not read on.
        ProbeState now = state.load(std::memory_order_acquire);
        if (now == ProbeState::Completed || now == ProbeState::Failed)
            return;
        if (current) {
            // For example, announcedLength 10, received 4 and 20 bytes left take 6 bytes, complete
            // the message and leave 14 bytes for the next header.
            size_t take = std::min<size_t>(current->announcedLength - current->received, left);
            std::memcpy(current->payload + current->received, next, take);
            next += take;
            left -= take;
            current->received = static_cast<uint16_t>(current->received + take);
            if (current->received == current->announcedLength) {
                PushReceived(current);
                current = nullptr;
                ProcessReceived();
            }
            continue;
        }
        // The header fills across reads in the same way; a short read keeps headerReceived and
        // ends this call, so the next read resumes mid-header.
        size_t take = std::min<size_t>(FrameHeaderSize - headerReceived, left);
        std::memcpy(header + headerReceived, next, take);
        next += take;
        left -= take;
        headerReceived += static_cast<unsigned>(take);
        if (headerReceived < FrameHeaderSize)
            return;
        // The count is reset before the header is parsed so that the next frame's header starts at
        // byte 0 whatever happens below.
        headerReceived = 0;
        FrameHeader frame = ReadFrameHeader(header);
        // The announced length is checked before any buffer is taken, so a payload never runs past
        // MaxProbePayload.
        if (frame.length > MaxProbePayload) {
            Closing("probe: frame of type %u announces %u payload bytes (at most %zu)", frame.type,
                    frame.length, MaxProbePayload);
            return;
        }
        MessageBuffer* buffer = AcquireBuffer();
        if (!buffer) {
            Closing("probe: no buffer for a message of type %u (%d)", frame.type, 2);
            return;
        }
        // The buffer is cleared so that received starts at 0 for the payload loop above.
        std::memset(buffer, 0, sizeof *buffer);
        buffer->type = frame.type;
        buffer->announcedLength = frame.length;
        // A zero-length frame has no payload to wait for, so it is queued and dispatched at once.
        if (frame.length == 0) {
            PushReceived(buffer);
            ProcessReceived();
        } else {
            current = buffer;
        }
    }
}

void ProbeConnection::ProtocolError(uint16_t type, const uint8_t* payload, uint16_t length, const char* why) {
    // That is 64 hex digits for 32 bytes, 3 for the marker and 1 for the terminator, making 68.
    char dump[DumpedPayloadBytes * 2 + 4] = {};
    if (type == KeyMessage) {
        // A key message carries the session key: its bytes never go to the log.
        std::snprintf(dump, sizeof dump, "(key bytes not shown)");
    } else {
        // A length of 40 shows the first 32 bytes followed by "..."; a length of 0 leaves the dump
        // empty.
        size_t shown = length < DumpedPayloadBytes ? length : DumpedPayloadBytes;
        size_t at = 0;
        for (size_t i = 0; i < shown; ++i)
            at += static_cast<size_t>(std::snprintf(dump + at, sizeof dump - at, DumpByteFormat, payload[i]));
        if (length > DumpedPayloadBytes)
            std::snprintf(dump + at, sizeof dump - at, "%s", DumpMoreMarker);
    }
    Closing("probe: protocol error (%s): type %u payload %s length %u", why, type, dump, length);
}

// ProcessReceived calls this under the queue lock; the payload is deciphered in place, and
// messages arriving while still Idle are dropped.
void ProbeConnection::OnMessage(uint16_t type, uint8_t* payload, uint16_t length) {
    if (State() == ProbeState::Idle)
        return;
    if (!cipher.DecryptStream(payload, payload, length, GetCipherSettings().fixedIv, 0))
        return Closing("probe: cannot decipher a message of type %u; closing", type);
    PayloadReader reader(payload, length);
    switch (type) {
    // A hello answered with 1 moves the probe on to the request; any other result ends it.
    case HelloMessage: {
        uint32_t result = reader.GetU32();
        if (reader.Underflow())
            return ProtocolError(type, payload, length, "short payload");
        if (result == 1) {
            if (!SendRequest())
                return;
            state.store(ProbeState::RequestSent, std::memory_order_release);
        } else {
            Closing("probe: hello refused with result %u", result);
        }
        return;
    }
    // Read only to check that the payload holds the word; the value is dropped.
    case ServerWordMessage:
        reader.GetU16();
        if (reader.Underflow())
            ProtocolError(type, payload, length, "short payload");
        return;
    // One count byte is followed by that many key bytes; once they have been read in full, the
    // probe completes and its duration is recorded.
    case KeyMessage: {
        uint8_t count = reader.GetU8();
        if (reader.Underflow())
            return ProtocolError(type, payload, length, "short payload");
        // The count is bounded before it sizes the read into key, which holds MaxKeyMessageCount
        // bytes.
        if (count > MaxKeyMessageCount)
            return ProtocolError(type, payload, length, "key count over 32");
        uint8_t key[MaxKeyMessageCount];
        if (!reader.GetBytes(key, count))
            return ProtocolError(type, payload, length, "short payload");
        std::memset(key, 0, sizeof key); // the probe only times the handshake; the key is not kept
        Complete();
        return;
    }
    // Five bytes in total are checked for presence and then ignored.
    case ShortRecordMessage:
        reader.GetU8();
        reader.GetU16();
        reader.GetU16();
        if (reader.Underflow())
            ProtocolError(type, payload, length, "short payload");
        return;
    default:
        ProtocolError(type, payload, length, "unexpected type");
        return;
    }
}

} // namespace postern
