#pragma once
// Received messages of a connection: a pool of free buffers and a queue of complete messages, each
// under its own lock, since the transport fills them on its own thread.
#include <cstdint>
#include <list>
#include <mutex>

namespace postern {

struct MessageBuffer {
    uint16_t type;
    uint8_t payload[16384];
    uint16_t announcedLength;
    uint16_t received;
};

class MessageQueue {
public:
    MessageQueue() = default;
    virtual ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // The front buffer of the free pool, or a new one; nullptr when memory runs out.
    MessageBuffer* AcquireBuffer();
    void ReleaseBuffer(MessageBuffer* buffer);
    void PushReceived(MessageBuffer* buffer);
    // Hands the oldest received message to OnMessage (under the queue lock) and returns its buffer
    // to the pool.
    void ProcessReceived();

protected:
    virtual void OnMessage(uint16_t type, uint8_t* payload, uint16_t length) = 0;

private:
    std::mutex poolLock_;
    std::mutex queueLock_;
    std::list<MessageBuffer*> pool_;
    std::list<MessageBuffer*> received_;
};

} // namespace postern
