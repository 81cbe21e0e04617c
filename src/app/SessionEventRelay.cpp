/*
 * Relays SessionSink callbacks to a window. Each callback copies its data into a heap Event,
 * appends it to pending_ under lock_ and posts ParentNotifyMessage carrying Mark() and the event's
 * words. When the window passes that message back to HandleMessage, the event is taken out of
 * pending_ and DispatchSessionEvent replays it on the target sink. An event is dispatched only
 * while it is still in pending_, so Detach and DropPending turn messages already queued into
 * no-ops.
 */
#include "app/SessionEventRelay.h"

#include "postern/Types.h"

#include <cstring>
#include <type_traits>

namespace postern {

namespace {

template <class Record> bool Load(const std::vector<uint8_t>& bytes, Record& record) {
    static_assert(std::is_trivially_copyable_v<Record>);
    // Only an exact size match is accepted; bytes of any other length deliver nothing, and the
    // event returns 0.
    if (bytes.size() != sizeof record)
        return false;
    std::memcpy(&record, bytes.data(), sizeof record);
    return true;
}

// The record on the stack is wiped once the window has handled it, like the copy it came from.
template <class Record> struct WipedRecord {
    Record record;
    ~WipedRecord() { explicit_bzero(&record, sizeof record); }
};

template <class Record>
intptr_t Deliver(const std::vector<uint8_t>& bytes, bool (SessionSink::*operation)(const Record&),
                 SessionSink& target) {
    WipedRecord<Record> held;
    // Returns 1 or 0 from the sink's answer, and 0 as well when the bytes did not fit the record.
    return Load(bytes, held.record) ? ((target.*operation)(held.record) ? 1 : 0) : 0;
}

template <class Record>
intptr_t Deliver(const std::vector<uint8_t>& bytes, void (SessionSink::*operation)(const Record&),
                 SessionSink& target) {
    WipedRecord<Record> held;
    if (Load(bytes, held.record))
        (target.*operation)(held.record);
    return 0;
}

} // namespace

SessionEventRelay::Copy::~Copy() {
    if (!bytes.empty())
        explicit_bzero(bytes.data(), bytes.size());
}

SessionEventRelay::SessionEventRelay(platform::WindowHandle window, SessionSink& target)
    : target_(target), window_(window) {}

SessionEventRelay::~SessionEventRelay() {
    Detach();
}

void SessionEventRelay::Attach(platform::WindowHandle window) {
    std::lock_guard hold(lock_);
    window_ = window;
}

void SessionEventRelay::Detach() {
    // dropped is declared before the lock guard, so the events, and the wiping of their copies,
    // are destroyed after the lock is released.
    std::list<std::unique_ptr<Event>> dropped;
    std::lock_guard hold(lock_);
    window_ = platform::WindowHandle::None;
    dropped.swap(pending_);
}

void SessionEventRelay::DropPending() {
    std::list<std::unique_ptr<Event>> dropped;
    std::lock_guard hold(lock_);
    dropped.swap(pending_);
}

size_t SessionEventRelay::PendingCount() const {
    std::lock_guard hold(lock_);
    return pending_.size();
}

void SessionEventRelay::Post(SessionEvent kind, uintptr_t value, std::vector<uint8_t> bytes) {
    auto event = std::make_unique<Event>();
    event->copy.bytes = std::move(bytes);
    event->words[0] = static_cast<uintptr_t>(kind);
    // words[1] points at the event's own Copy, and the lParam is the address of words. Both stay
    // valid because the Event sits on the heap and only its unique_ptr moves.
    event->words[1] = reinterpret_cast<uintptr_t>(&event->copy);
    event->words[2] = value;
    auto parameter = reinterpret_cast<platform::LParam>(event->words);

    std::lock_guard hold(lock_);
    if (window_ == platform::WindowHandle::None)
        return;
    // If the post fails, the event is removed again, so pending_ holds only events whose message
    // is queued.
    pending_.push_back(std::move(event));
    // Posting under the lock keeps the queue's order and the list's order the same.
    if (!platform::PostMessage(window_, ParentNotifyMessage, Mark(), parameter))
        pending_.pop_back();
}

template <class Record> void SessionEventRelay::PostRecord(SessionEvent kind, const Record& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    std::vector<uint8_t> copy;
    // Exactly the record's size from the start: a vector that grew would leave unwiped copies behind.
    copy.reserve(sizeof record);
    copy.assign(bytes, bytes + sizeof record);
    Post(kind, 0, std::move(copy));
}

intptr_t SessionEventRelay::HandleMessage(platform::WParam wParam, platform::LParam lParam) {
    if (wParam != Mark() || lParam == 0)
        return 0;
    std::unique_ptr<Event> event;
    {
        std::lock_guard hold(lock_);
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            // The lParam is matched by address against the pending events, so a message whose
            // event was dropped or already handled finds nothing and returns 0.
            if (reinterpret_cast<platform::LParam>((*it)->words) == lParam) {
                event = std::move(*it);
                pending_.erase(it);
                break;
            }
        }
    }
    if (!event)
        return 0;
    // Dispatch runs after lock_ is released, so the sink's handlers run without holding it. The
    // event and its wiped copy go when event leaves scope.
    return DispatchSessionEvent(wParam, event->words[0], event->words[1], event->words[2]);
}

intptr_t SessionEventRelay::DispatchSessionEvent(uintptr_t code, uintptr_t a, uintptr_t b, uintptr_t c) {
    if (code != Mark() || b == 0)
        return 0;
    // b carries the address of the event's Copy, a the SessionEvent kind and c the value word
    // given to Post.
    const std::vector<uint8_t>& bytes = reinterpret_cast<const Copy*>(b)->bytes;
    switch (static_cast<SessionEvent>(a)) {
    case SessionEvent::SessionDone: {
        // The bytes carry no terminating zero; the string adds one before the text reaches the
        // sink.
        std::string text(bytes.begin(), bytes.end());
        target_.OnSessionDone(static_cast<int>(static_cast<intptr_t>(c)), text.c_str());
        return 0;
    }
    case SessionEvent::LoginReply:
        return Deliver(bytes, &SessionSink::OnLoginReply, target_);
    case SessionEvent::LoginResult:
        return Deliver(bytes, &SessionSink::OnLoginResult, target_);
    case SessionEvent::ServerNotice:
        return Deliver(bytes, &SessionSink::OnServerNotice, target_);
    case SessionEvent::AccountReply:
        return Deliver(bytes, &SessionSink::OnAccountReply, target_);
    case SessionEvent::AccountExtra:
        return Deliver(bytes, &SessionSink::OnAccountExtra, target_);
    case SessionEvent::OtherMessage:
        target_.OnOtherMessage(static_cast<uint16_t>(c), bytes.data(), bytes.size());
        return 0;
    case SessionEvent::Progress:
        target_.OnProgress(static_cast<int>(static_cast<intptr_t>(c)));
        return 0;
    case SessionEvent::QueueUpdate:
        return Deliver(bytes, &SessionSink::OnQueueUpdate, target_);
    case SessionEvent::QueueState:
        return Deliver(bytes, &SessionSink::OnQueueState, target_);
    }
    return 0;
}

void SessionEventRelay::OnSessionDone(int code, const char* text) {
    std::vector<uint8_t> bytes;
    // A null text posts no bytes, so the sink later receives an empty string.
    if (text)
        bytes.assign(text, text + std::strlen(text));
    // Negative codes survive the round trip through intptr_t: -1 becomes the all-ones word, and
    // DispatchSessionEvent turns it back into -1.
    Post(SessionEvent::SessionDone, static_cast<uintptr_t>(static_cast<intptr_t>(code)), std::move(bytes));
}

bool SessionEventRelay::OnLoginReply(const LoginReplyRecord& record) {
    PostRecord(SessionEvent::LoginReply, record);
    // The caller gets its answer at once from the record's result field; the window's own answer
    // to the posted copy never reaches it.
    return record.result != 0;
}

bool SessionEventRelay::OnLoginResult(const LoginResultRecord& record) {
    PostRecord(SessionEvent::LoginResult, record);
    return true;
}

void SessionEventRelay::OnServerNotice(const ServerNoticeRecord& record) {
    PostRecord(SessionEvent::ServerNotice, record);
}

void SessionEventRelay::OnAccountReply(const AccountReplyRecord& record) {
    PostRecord(SessionEvent::AccountReply, record);
}

void SessionEventRelay::OnAccountExtra(const AccountExtraRecord& record) {
    PostRecord(SessionEvent::AccountExtra, record);
}

void SessionEventRelay::OnOtherMessage(uint16_t type, const uint8_t* payload, size_t length) {
    // Only MsgAccountExtra messages are relayed; every other type is dropped here.
    if (type != MsgAccountExtra)
        return;
    Post(SessionEvent::OtherMessage, type, std::vector<uint8_t>(payload, payload + length));
}

void SessionEventRelay::OnProgress(int step) {
    Post(SessionEvent::Progress, static_cast<uintptr_t>(static_cast<intptr_t>(step)), {});
}

void SessionEventRelay::OnQueueUpdate(const QueueUpdateRecord& record) {
    PostRecord(SessionEvent::QueueUpdate, record);
}

void SessionEventRelay::OnQueueState(const QueueStateRecord& record) {
    PostRecord(SessionEvent::QueueState, record);
}

} // namespace postern
