#pragma once
// Hands session events from the transport's threads to the login window's thread. The relay is the
// SessionSink the window gives its SessionHandle: each call copies its record and posts message
// 0x2400 to the window and returns at once; the window passes that message to HandleMessage on its
// own thread, which calls the matching operation of the window's own sink with the copy and frees it.
//
// The message: wParam names the relay that posted it; lParam points to three words {event, copy,
// value}, the first naming the event (SessionEvent), the second the copy, the third a number that goes
// with the event (the code of OnSessionDone, the step of OnProgress). The words and the copy belong to
// the relay: a message that is not the relay's, or whose event it no longer holds, is ignored.
//
// Order: events reach the window in the order the sink calls were made (on one thread; calls from
// different threads in the order they took the relay's lock). None is lost while the window lives:
// a post that fails frees its copy at once. When the window goes, Detach frees every event still
// queued and drops every later call, so none reaches a window that is gone. The window's
// SessionHandle must be destroyed before the relay (it waits for callbacks that are still running).
//
// Operations the window does nothing with are not relayed (they keep the SessionSink defaults), and
// OnOtherMessage is relayed only for the account extras message. The two operations that may claim
// a message answer at once with what the window answers: OnLoginReply claims every result but 0,
// OnLoginResult claims every reply.
#include "platform/os/Types.h"
#include "platform/window/Window.h"
#include "session/SessionSink.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace postern {

enum class SessionEvent : uintptr_t {
    SessionDone = 1,
    LoginReply,
    LoginResult,
    ServerNotice,
    AccountReply,
    AccountExtra,
    OtherMessage,
    Progress,
    QueueUpdate,
    QueueState,
};

class SessionEventRelay : public SessionSink {
public:
    SessionEventRelay(platform::WindowHandle window, SessionSink& target);
    ~SessionEventRelay() override;
    SessionEventRelay(const SessionEventRelay&) = delete;
    SessionEventRelay& operator=(const SessionEventRelay&) = delete;

    // On the window's thread, for message 0x2400: the target operation's result (1 for true), or 0 for
    // a message that is not one of this relay's events.
    intptr_t HandleMessage(platform::WParam wParam, platform::LParam lParam);
    // The window to post to, once it exists; until then sink calls are dropped.
    void Attach(platform::WindowHandle window);
    // The window is going: frees every queued event; later sink calls are dropped.
    void Detach();
    // Frees every queued event (of a session the window has ended); later calls are relayed.
    void DropPending();
    // Events posted and not yet handled or freed.
    size_t PendingCount() const;

    void OnSessionDone(int code, const char* text) override;
    bool OnLoginReply(const LoginReplyRecord& record) override;
    bool OnLoginResult(const LoginResultRecord& record) override;
    void OnServerNotice(const ServerNoticeRecord& record) override;
    void OnAccountReply(const AccountReplyRecord& record) override;
    void OnAccountExtra(const AccountExtraRecord& record) override;
    void OnOtherMessage(uint16_t type, const uint8_t* payload, size_t length) override;
    void OnProgress(int step) override;
    void OnQueueUpdate(const QueueUpdateRecord& record) override;
    void OnQueueState(const QueueStateRecord& record) override;
    // Unpacks one event on the window's thread: code is the relay's mark, a the event, b the copy, c the
    // value. Called by HandleMessage once it has found the event among its own.
    intptr_t DispatchSessionEvent(uintptr_t code, uintptr_t a, uintptr_t b, uintptr_t c) override;

private:
    // Records carry the ticket of a login: a copy is wiped once it has been handled or dropped.
    struct Copy {
        Copy() = default;
        Copy(const Copy&) = delete;
        Copy& operator=(const Copy&) = delete;
        // A record may carry a ticket: its bytes are wiped before they are freed.
        ~Copy();
        std::vector<uint8_t> bytes;
    };
    struct Event {
        uintptr_t words[3] = {};
        Copy copy;
    };

    template <class Record> void PostRecord(SessionEvent kind, const Record& record);
    void Post(SessionEvent kind, uintptr_t value, std::vector<uint8_t> bytes);
    uintptr_t Mark() const { return reinterpret_cast<uintptr_t>(this); }

    SessionSink& target_;
    mutable std::mutex lock_;
    platform::WindowHandle window_;
    std::list<std::unique_ptr<Event>> pending_;
};

} // namespace postern
