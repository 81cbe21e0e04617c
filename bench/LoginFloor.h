#pragma once
// The floor the login benchmarks compare against: a bare client on blocking loopback sockets that
// replays a recorded login's own messages to the same server, enciphering and deciphering them (the
// server does all of its work for both) but building and parsing nothing. A login is one or more
// connections made one after the other, each a list of rounds: the frames the client sent, then the
// frames it got before it sent again.
#include "support/MessageCipher.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

inline double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

constexpr uint16_t KeyMessageType = 12; // the server's session key: u8 count, then the key bytes
constexpr size_t FrameHeaderBytes = 4;  // u16 payload length, u16 type, both little-endian

struct Frame {
    uint16_t type;
    std::string payload; // in the clear
};

struct Round {
    std::vector<Frame> sent;
    std::vector<uint16_t> received;
};

// One connection of a login, in the order its rounds ran.
using Conversation = std::vector<Round>;

inline uint16_t Little16(const char* bytes) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8);
}

// Follows the stream key as the server's key message changes it.
inline void TakeKey(postern::MessageCipher& cipher, const std::string& payload) {
    if (!payload.empty() && payload.size() >= 1u + static_cast<uint8_t>(payload[0]))
        cipher.SetStreamKey(reinterpret_cast<const uint8_t*>(payload.data()) + 1,
                            static_cast<uint8_t>(payload[0]));
}

// The payload of a whole frame, deciphered with the stream key of the moment.
inline std::string Decipher(postern::MessageCipher& cipher, const char* frame, size_t length) {
    std::string payload(frame + FrameHeaderBytes, length - FrameHeaderBytes);
    auto* bytes = reinterpret_cast<uint8_t*>(payload.data());
    cipher.DecryptStream(bytes, bytes, payload.size(), postern::GetCipherSettings().fixedIv);
    return payload;
}

// The length of the whole first frame of a stream once all of it is there, else 0.
inline size_t CompleteFrame(const std::string& stream) {
    if (stream.size() < FrameHeaderBytes)
        return 0;
    size_t length = FrameHeaderBytes + Little16(stream.data());
    return stream.size() >= length ? length : 0;
}

// A connected socket to 127.0.0.1:port with Nagle's delay off, or -1.
inline int ConnectLoopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return fd;
}

// Turns the two byte streams of one connection, fed in the order they crossed, into its rounds. The
// frame headers are in the clear; the client's payloads are deciphered with the key the client is
// using, so that the floor can encipher them again.
class ConversationRecorder {
public:
    void Sent(const void* data, size_t length) {
        outbound_.append(static_cast<const char*>(data), length);
        while (size_t whole = CompleteFrame(outbound_)) {
            if (rounds.empty() || !rounds.back().received.empty())
                rounds.push_back({});
            rounds.back().sent.push_back(
                {Little16(outbound_.data() + 2), Decipher(clientKey_, outbound_.data(), whole)});
            outbound_.erase(0, whole);
        }
    }
    void Received(const void* data, size_t length) {
        inbound_.append(static_cast<const char*>(data), length);
        while (size_t whole = CompleteFrame(inbound_)) {
            if (rounds.empty())
                rounds.push_back({});
            uint16_t type = Little16(inbound_.data() + 2);
            rounds.back().received.push_back(type);
            if (type == KeyMessageType) {
                postern::MessageCipher serverKey = clientKey_;
                TakeKey(clientKey_, Decipher(serverKey, inbound_.data(), whole));
            }
            inbound_.erase(0, whole);
        }
    }

    Conversation rounds;

private:
    std::string outbound_, inbound_;
    postern::MessageCipher clientKey_;
};

// The floor client. Runs on a thread of its own, as a login's I/O thread does: each connection is
// replayed on a blocking socket, one send per frame, each payload enciphered with the stream key of
// the moment and each reply deciphered; a connection is closed as soon as its last reply is in,
// except the last one, which the woken caller closes, as a login's connection is closed after it
// reports done.
class FloorClient {
public:
    FloorClient(uint16_t port, std::vector<Conversation> connections)
        : port_(port), connections_(std::move(connections)) {
        thread_ = std::thread([this] { Run(); });
    }
    FloorClient(uint16_t port, Conversation script)
        : FloorClient(port, std::vector<Conversation>{std::move(script)}) {}
    ~FloorClient() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    FloorClient(const FloorClient&) = delete;
    FloorClient& operator=(const FloorClient&) = delete;

    struct Result {
        double micros = 0;        // from the request to the caller's wake-up
        double handOffMicros = 0; // from the last reply's bytes to the caller's wake-up
        bool sameReplies = false; // the server answered with the frames the login got
        std::vector<double> roundMicros;
    };

    Result Login() {
        std::unique_lock<std::mutex> hold(lock_);
        auto start = Clock::now();
        requested_ = true;
        finished_ = false;
        changed_.notify_all();
        changed_.wait(hold, [this] { return finished_; });
        auto woken = Clock::now();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        Result result = result_;
        result.micros = Micros(woken - start);
        result.handOffMicros = Micros(woken - lastReplyAt_);
        return result;
    }

    // The system calls that send, made so far (a benchmark counting the client's own takes these off).
    long long Sends() const { return sends_; }

private:
    void Run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [this] { return requested_ || quit_; });
                if (quit_)
                    return;
                requested_ = false;
            }
            Result result;
            int fd = -1;
            result.sameReplies = true;
            for (size_t c = 0; c < connections_.size() && result.sameReplies; ++c) {
                if (fd >= 0)
                    close(fd);
                result.sameReplies = Replay(connections_[c], result.roundMicros, fd);
            }
            std::lock_guard<std::mutex> hold(lock_);
            lastReplyAt_ = lastReply_;
            result_ = std::move(result);
            fd_ = fd;
            finished_ = true;
            changed_.notify_all();
        }
    }

    // Each round trip is timed from before the round's last send, as the login's are.
    bool Replay(const Conversation& script, std::vector<double>& roundMicros, int& fd) {
        postern::MessageCipher cipher;
        fd = ConnectLoopback(port_);
        bool same = fd >= 0;
        std::string inbound;
        char buffer[16384];
        for (const Round& round : script) {
            if (!same)
                break;
            Clock::time_point sent = Clock::now();
            for (const Frame& frame : round.sent) {
                std::string bytes(FrameHeaderBytes + frame.payload.size(), '\0');
                bytes[0] = static_cast<char>(frame.payload.size() & 0xFF);
                bytes[1] = static_cast<char>(frame.payload.size() >> 8);
                bytes[2] = static_cast<char>(frame.type & 0xFF);
                bytes[3] = static_cast<char>(frame.type >> 8);
                auto* payload = reinterpret_cast<uint8_t*>(bytes.data() + FrameHeaderBytes);
                cipher.EncryptStream(reinterpret_cast<const uint8_t*>(frame.payload.data()), payload,
                                     frame.payload.size(), postern::GetCipherSettings().fixedIv);
                sent = Clock::now();
                send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                ++sends_;
            }
            size_t got = 0;
            bool first = true;
            while (same && got < round.received.size()) {
                ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0) {
                    same = false;
                    break;
                }
                lastReply_ = Clock::now();
                if (first)
                    roundMicros.push_back(Micros(lastReply_ - sent));
                first = false;
                inbound.append(buffer, static_cast<size_t>(n));
                while (got < round.received.size()) {
                    size_t length = CompleteFrame(inbound);
                    if (length == 0)
                        break;
                    uint16_t type = Little16(inbound.data() + 2);
                    std::string payload = Decipher(cipher, inbound.data(), length);
                    if (type == KeyMessageType)
                        TakeKey(cipher, payload);
                    same = same && type == round.received[got];
                    ++got;
                    inbound.erase(0, length);
                }
            }
        }
        return same;
    }

    uint16_t port_;
    std::vector<Conversation> connections_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool requested_ = false, finished_ = false, quit_ = false;
    Result result_;
    int fd_ = -1;
    Clock::time_point lastReply_, lastReplyAt_;
    long long sends_ = 0; // written by the floor's thread while a login runs, read between them
};

} // namespace bench
