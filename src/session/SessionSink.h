#pragma once
// What a session reports to the application. The client never holds its own lock while it calls
// here, so a sink may wait for the user-interface thread while that thread calls into the session.
// The thread of each call:
// - every reply (all the message operations below), OnSessionDone and OnProgress 0, 1, 2, 3, 4 and 7
//   come on the transport's I/O thread;
// - OnProgress 5 (Login) and 6 (RequestAfterLogin) come on the thread that made that call: the
//   transport's thread when the client follows a reply itself, the caller's thread (usually the
//   user-interface thread) when the application calls; so may OnSessionDone when such a call finds
//   that nothing can be enciphered.
// An implementation that touches windows hands the event over to its own thread, copying the
// record, which is valid only during the call. Operations returning bool may claim a message; the
// client then skips its own follow-up. A sink call may use the SessionHandle (send requests,
// Disconnect) but must not connect again or destroy the handle from inside the call. Each session
// reports OnSessionDone exactly once. docs/threads.md has the whole picture.
#include "session/SessionRecords.h"

#include <cstddef>
#include <cstdint>

namespace postern {

// Progress steps reported through OnProgress.
enum SessionProgress : int {
    ProgressFinished = 0,
    ProgressSessionRequested = 1, // 10113 sent
    ProgressHelloSent = 2,        // connected, hello sent
    ProgressHelloAccepted = 3,
    ProgressVersionSending = 4, // 10115 being sent
    ProgressLoginSending = 5,
    ProgressLoginAccepted = 6,  // 10117 sent
    ProgressEntryRequested = 7, // 10119 sent
};

class SessionSink {
public:
    virtual ~SessionSink() = default;

    // The order of these operations is fixed: applications built against it rely on it.

    // code 1: connect error, disconnect, rejected hello, protocol error or a cipher that cannot run
    // (text names it); code 0: every request was answered. Once per session.
    virtual void OnSessionDone(int code, const char* text) = 0;
    virtual bool OnHelloReply(const HelloReplyRecord&) { return false; }
    virtual void OnServerWord(uint16_t) {}
    virtual bool OnKeyReceived(const KeyRecord&) { return false; }
    virtual bool OnLoginReply(const LoginReplyRecord&) { return false; }
    virtual bool OnLoginResult(const LoginResultRecord&) { return false; }
    virtual bool OnServerListReply(const ServerListRecord&) { return false; }
    virtual bool OnFilePart(const FilePartRecord&) { return false; }
    virtual void OnServerNotice(const ServerNoticeRecord&) {}
    virtual bool OnVersionRequest(const VersionRequestRecord&) { return false; }
    virtual void OnAccountTables(const AccountTablesRecord&) {}
    virtual void OnAccountReply(const AccountReplyRecord&) {}
    virtual void OnStateReply(const StateReplyRecord&) {}
    virtual bool OnTicketReply(const TicketReplyRecord&) { return false; }
    virtual void OnAccountExtra(const AccountExtraRecord&) {}
    virtual void OnShortRecord(const ShortRecord&) {}
    virtual void OnOtherMessage(uint16_t /*type*/, const uint8_t* /*payload*/, size_t /*length*/) {}
    virtual void OnProgress(int /*step*/) {}
    virtual void OnQueueUpdate(const QueueUpdateRecord&) {}
    virtual void OnQueueState(const QueueStateRecord&) {}
    // Not called by the client: the application's own dispatcher of session events it handed to its
    // user-interface thread.
    virtual intptr_t DispatchSessionEvent(uintptr_t /*code*/, uintptr_t /*a*/, uintptr_t /*b*/,
                                          uintptr_t /*c*/) {
        return 0;
    }
};

} // namespace postern
