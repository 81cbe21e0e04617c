/*
 * Passes received message buffers from producers to a consumer and recycles them afterwards.
 * Buffers come from a pool under poolLock_ or are newly allocated. They are queued under
 * queueLock_, and ProcessReceived hands one at a time to OnMessage before returning it to the
 * pool. The destructor frees buffers in the pool and in the queue; it cannot free buffers still
 * held by callers.
 */
#include "net/MessageQueue.h"

#include <new>

namespace postern {

MessageQueue::~MessageQueue() {
    for (MessageBuffer* buffer : pool_)
        delete buffer;
    for (MessageBuffer* buffer : received_)
        delete buffer;
}

MessageBuffer* MessageQueue::AcquireBuffer() {
    std::lock_guard<std::mutex> guard(poolLock_);
    // A new buffer may be null on allocation failure, and callers receive that null.
    if (pool_.empty())
        return new (std::nothrow) MessageBuffer;
    MessageBuffer* buffer = pool_.front();
    pool_.pop_front();
    return buffer;
}

void MessageQueue::ReleaseBuffer(MessageBuffer* buffer) {
    if (!buffer)
        return;
    std::lock_guard<std::mutex> guard(poolLock_);
    // Released buffers go to the back of the pool and are reused from the front, oldest first.
    pool_.push_back(buffer);
}

void MessageQueue::PushReceived(MessageBuffer* buffer) {
    std::lock_guard<std::mutex> guard(queueLock_);
    received_.push_back(buffer);
}

void MessageQueue::ProcessReceived() {
    // queueLock_ stays held while OnMessage runs and while ReleaseBuffer takes poolLock_. Locks
    // are therefore taken in the order queue lock, then pool lock, and PushReceived waits for any
    // message in progress.
    std::lock_guard<std::mutex> guard(queueLock_);
    if (received_.empty())
        return;
    MessageBuffer* buffer = received_.front();
    received_.pop_front();
    // Each call handles at most one message, so a caller drains the queue by calling repeatedly.
    OnMessage(buffer->type, buffer->payload, buffer->announcedLength);
    ReleaseBuffer(buffer);
}

} // namespace postern
