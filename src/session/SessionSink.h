#pragma once
// What a session reports to the application. Every call arrives on the transport's I/O thread, never
// on the user-interface thread: an implementation that touches windows hands the event over to its
// own thread, copying the record, which is valid only during the call. Operations returning bool may
// claim a message; the client then skips its own follow-up. A sink call may use the SessionHandle
// (send requests, Disconnect) but must not connect again or destroy the handle from inside the call.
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
    ProgressVersionSending = 4,   // 10115 being sent
    ProgressLoginSending = 5,
    ProgressLoginAccepted = 6,    // 10117 sent
    ProgressEntryRequested = 7,   // 10119 sent
};

class SessionSink {
public:
    virtual ~SessionSink() = default;

    // The order of these operations is the order of the design's table.

    // code 1: connect error, disconnect, rejected hello or protocol error (text names it);
    // code 0: every request was answered.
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
    virtual intptr_t DispatchSessionEvent(uintptr_t /*code*/, uintptr_t /*a*/, uintptr_t /*b*/, uintptr_t /*c*/) {
        return 0;
    }
};

} // namespace postern
