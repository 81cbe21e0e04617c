/*
 * Test doubles for driving a session client without a network. FakeTransport keeps each frame the
 * client sends in sent, and feeds queued reply bytes back through the listener's OnReadable.
 * RecordingSink turns each sink callback into a text event such as loginResult:0, which a test
 * thread can wait for. ServerFrame and Decode handle the server side of the framing: a four-byte
 * header holding the little-endian payload length and type, then the payload run through the
 * cipher with the fixed IV. A listener must be set on the transport before Deliver is called.
 */
#pragma once
// An in-memory transport and a recording sink for driving a SessionClient without sockets. The test
// plays the server: it reads the client's frames with its own cipher and hands reply bytes to the
// transport in whatever pieces it likes.
#include "net/Transport.h"
#include "session/ByteStream.h"
#include "session/SessionHandle.h"
#include "support/MessageCipher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace session_test {

using namespace postern;

// Fields are public, so a test can set connectResult or refuseSends before a call and inspect
// sent, sendCalls and closed afterwards; nothing in this class locks.
class FakeTransport final : public Transport {
public:
    TransportListener* listener = nullptr;
    std::string connectHost;
    uint32_t connectPort = 0;
    // Connect returns this value unchanged, so a test can make the connect attempt report another
    // result; it defaults to 1.
    int connectResult = 1;
    bool refuseSends = false;
    bool closed = false;
    // Counts every Send call, refused ones included, while sent gains an entry only when a send
    // succeeds.
    int sendCalls = 0;
    std::vector<std::string> sent; // whole frames as the client sent them (enciphered)
    // Bytes handed over by Deliver and not yet read; Receive takes from the front and Available
    // reports the size.
    std::string inbound;

    uint32_t InterfaceVersion() const override { return TransportInterfaceVersion; }
    void SetListener(TransportListener* l) override { listener = l; }
    TransportListener* Listener() const override { return listener; }
    // The state is Closed once Close has been called and Connected otherwise, even before Connect.
    TransportState State() const override {
        return closed ? TransportState::Closed : TransportState::Connected;
    }
    int LastError() const override { return 0; }
    bool PeerAddress(char*, size_t) const override { return false; }
    uint16_t LocalPort() const override { return 0; }
    uint64_t BytesSent() const override { return 0; }
    int Connect(uint32_t port, const char* host) override {
        connectPort = port;
        connectHost = host;
        return connectResult;
    }
    uint64_t BytesReceived() const override { return 0; }
    size_t Available() const override { return inbound.size(); }
    size_t Queued() const override { return 0; }
    void Close() override { closed = true; }
    // Fails with -1 when refuseSends is set or after Close. Otherwise the whole call is stored as
    // one element of sent and reported as fully written.
    int Send(const void* data, size_t length, int) override {
        ++sendCalls;
        if (refuseSends || closed)
            return -1;
        sent.emplace_back(static_cast<const char*>(data), length);
        return static_cast<int>(length);
    }
    bool IsOpen() const override { return !closed; }
    // Returns at most maxLength bytes, and 0 once inbound is empty; with 10 bytes queued and
    // maxLength 4, three calls return 4, 4 and 2.
    int Receive(void* buffer, size_t maxLength, int) override {
        size_t n = std::min(maxLength, inbound.size());
        std::memcpy(buffer, inbound.data(), n);
        inbound.erase(0, n);
        return static_cast<int>(n);
    }

    // Hands bytes to the client as the module would: OnReadable again while data remains.
    void Deliver(const std::string& bytes) {
        // Bytes accumulate, so a frame can be split over several Deliver calls and the client sees
        // only what has arrived so far.
        inbound += bytes;
        // The loop ends only once the listener has read everything or closed the transport;
        // listener must not be null here.
        while (!inbound.empty() && !closed)
            listener->OnReadable(this, 0);
    }
};

// A frame as the client receives it: header, then the payload enciphered with the given cipher.
inline std::string ServerFrame(MessageCipher& cipher, uint16_t type, const std::string& payload) {
    // Bytes 0 and 1 hold the payload length low byte first, and bytes 2 and 3 hold the type the
    // same way. A 300-byte payload gives 0x2C then 0x01, and only lengths up to 65535 fit.
    std::string frame(4, '\0');
    frame[0] = static_cast<char>(payload.size() & 0xFF);
    frame[1] = static_cast<char>(payload.size() >> 8);
    frame[2] = static_cast<char>(type & 0xFF);
    frame[3] = static_cast<char>(type >> 8);
    // Only a copy of the body is enciphered; the header goes out in clear.
    std::string body = payload;
    cipher.EncryptStream(reinterpret_cast<const uint8_t*>(body.data()),
                         reinterpret_cast<uint8_t*>(body.data()), body.size(), GetCipherSettings().fixedIv,
                         0);
    return frame + body;
}

// A payload written with the stream rules.
inline std::string Payload(const std::function<void(ByteWriter&)>& write) {
    // The 8192-byte area bounds a payload, and the result is cut to the writer's position, so
    // unused space is never included.
    std::vector<uint8_t> area(8192);
    ByteWriter w(area.data(), area.size());
    write(w);
    return std::string(reinterpret_cast<const char*>(area.data()), w.Position());
}

struct ClientFrame {
    uint16_t type = 0;
    std::string payload; // deciphered
};

// Reads the type from bytes 2 and 3 and treats everything after the header as payload, ignoring
// the length bytes; frame must hold at least four bytes.
inline ClientFrame Decode(MessageCipher& cipher, const std::string& frame) {
    ClientFrame f;
    f.type = static_cast<uint16_t>(static_cast<uint8_t>(frame[2]) | (static_cast<uint8_t>(frame[3]) << 8));
    f.payload = frame.substr(4);
    cipher.DecryptStream(reinterpret_cast<const uint8_t*>(f.payload.data()),
                         reinterpret_cast<uint8_t*>(f.payload.data()), f.payload.size(),
                         GetCipherSettings().fixedIv, 0);
    return f;
}

// Records every sink call as a line of text.
class RecordingSink : public SessionSink {
public:
    // Guarded by lock, as are lastDoneText and the waits on changed.
    std::vector<std::string> events;
    std::mutex lock;
    // When set, this decides OnLoginResult's return value and lets a test copy fields out of the
    // record; when unset the answer is false.
    std::function<bool(const LoginResultRecord&)> onLoginResult;
    std::string lastDoneText;
    std::condition_variable changed;

    // Notifies while the event is in the list, so a WaitFor caller rechecks after every new event.
    void Add(std::string e) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(std::move(e));
        changed.notify_all();
    }
    // Waits until an event that starts with the prefix has been recorded. The default cap only ends
    // a hung test; a loaded machine never comes near it.
    bool WaitFor(const std::string& prefix, int milliseconds = 60000) {
        // Scans every event recorded so far, so an event that arrived before the call satisfies it
        // at once. rfind at position 0 is a starts-with test. The result is false only when the
        // time runs out.
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] {
            for (const std::string& e : events)
                if (e.rfind(prefix, 0) == 0)
                    return true;
            return false;
        });
    }
    // Returns a copy taken under the lock, so callers can read it while callbacks keep adding.
    std::string DoneText() {
        std::lock_guard<std::mutex> hold(lock);
        return lastDoneText;
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }
    // Counts exact matches only: Count("done:") is 0 even when done:0 was recorded.
    int Count(const std::string& e) {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(std::count(events.begin(), events.end(), e));
    }

    // The text is stored before the done event is added, so a thread woken by WaitFor("done:")
    // finds the matching text in DoneText; text must not be null.
    void OnSessionDone(int code, const char* text) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            lastDoneText = text;
        }
        Add("done:" + std::to_string(code));
    }
    void OnServerWord(uint16_t v) override { Add("word:" + std::to_string(v)); }
    // Answers false to the client, as the other bool callbacks do unless onLoginResult says
    // otherwise.
    bool OnLoginReply(const LoginReplyRecord& r) override {
        Add("loginReply:" + std::to_string(r.result));
        return false;
    }
    bool OnLoginResult(const LoginResultRecord& r) override {
        Add("loginResult:" + std::to_string(r.result));
        return onLoginResult ? onLoginResult(r) : false;
    }
    bool OnServerListReply(const ServerListRecord& r) override {
        Add("serverList:" + std::to_string(r.count));
        return false;
    }
    void OnServerNotice(const ServerNoticeRecord& r) override { Add(std::string("notice:") + r.text); }
    void OnAccountTables(const AccountTablesRecord& r) override { Add("tables:" + std::to_string(r.countB)); }
    void OnAccountReply(const AccountReplyRecord& r) override {
        Add("accountReply:" + std::to_string(r.result));
    }
    void OnStateReply(const StateReplyRecord& r) override { Add("state:" + std::to_string(r.value)); }
    bool OnTicketReply(const TicketReplyRecord& r) override {
        Add("ticketReply:" + std::to_string(r.value));
        return false;
    }
    void OnAccountExtra(const AccountExtraRecord& r) override {
        // Built from data and length, so the record's data need not end in a null character.
        Add("extra:" + std::string(r.data, r.length));
    }
    void OnShortRecord(const ShortRecord& r) override { Add("short:" + std::to_string(r.b)); }
    // Records only type and length: raw message 4242 with two payload bytes becomes other:4242:2.
    void OnOtherMessage(uint16_t type, const uint8_t*, size_t length) override {
        Add("other:" + std::to_string(type) + ":" + std::to_string(length));
    }
    void OnProgress(int step) override { Add("progress:" + std::to_string(step)); }
    void OnQueueUpdate(const QueueUpdateRecord& r) override { Add(std::string("queueUpdate:") + r.text); }
    void OnQueueState(const QueueStateRecord& r) override { Add("queueState:" + std::to_string(r.flag)); }
};

} // namespace session_test
