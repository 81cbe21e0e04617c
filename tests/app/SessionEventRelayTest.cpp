/*
 * Exercises SessionEventRelay, which takes sink calls on any thread, keeps a copy of each relayed
 * event, posts ParentNotifyMessage to a window and, when that message is dispatched on the
 * window's thread, hands the event to the sink it was built with. The fixture registers a window
 * class whose procedure forwards that message to the relay through a file-level pointer.
 * RecordingSink notes each delivered event as text and counts arrivals on any thread but the one
 * that built it. Call drives the eleven kinds of sink call in turn and returns the text the sink
 * should note, so tests compare expected and seen lists, and PendingCount shows the copies the
 * relay still holds.
 */
#include "app/SessionEventRelay.h"

#include "common/MemoryScan.h"
#include "platform/window/Window.h"
#include "postern/Types.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace postern::platform;
using postern::AccountExtraRecord;
using postern::AccountReplyRecord;
using postern::LoginReplyRecord;
using postern::LoginResultRecord;
using postern::MsgAccountExtra;
using postern::ParentNotifyMessage;
using postern::QueueStateRecord;
using postern::QueueUpdateRecord;
using postern::ServerNoticeRecord;
using postern::SessionEvent;
using postern::SessionEventRelay;
using postern::SessionSink;

namespace {

// The window's own sink: notes every event it is handed and on which thread.
class RecordingSink : public SessionSink {
public:
    std::vector<std::string> seen;
    // Taken when the fixture is built, on the test's thread, which also creates and pumps the
    // window.
    uint64_t expectedThread = GetCurrentThreadId();
    int wrongThread = 0;

    void OnSessionDone(int code, const char* text) override {
        Note("done:" + std::to_string(code) + ":" + text);
    }
    bool OnLoginReply(const LoginReplyRecord& r) override {
        return Note("reply:" + std::to_string(r.result));
    }
    bool OnLoginResult(const LoginResultRecord& r) override {
        return Note("result:" + std::to_string(r.sessionId) + ":" + r.text12);
    }
    void OnServerNotice(const ServerNoticeRecord& r) override {
        Note("notice:" + std::to_string(r.a) + ":" + r.text);
    }
    void OnAccountReply(const AccountReplyRecord& r) override { Note("account:" + std::to_string(r.value)); }
    void OnAccountExtra(const AccountExtraRecord& r) override {
        Note("extra:" + std::string(r.data, r.length));
    }
    void OnOtherMessage(uint16_t type, const uint8_t* payload, size_t length) override {
        Note("other:" + std::to_string(type) + ":" +
             std::string(reinterpret_cast<const char*>(payload), length));
    }
    void OnProgress(int step) override { Note("progress:" + std::to_string(step)); }
    void OnQueueUpdate(const QueueUpdateRecord& r) override { Note("queue:" + std::to_string(r.value)); }
    void OnQueueState(const QueueStateRecord& r) override { Note("state:" + std::to_string(r.value)); }

private:
    bool Note(const std::string& event) {
        if (GetCurrentThreadId() != expectedThread)
            ++wrongThread;
        seen.push_back(event);
        // Always false, so the true answers Call expects from the relay, for login results and for
        // replies with a nonzero result, come from the relay itself and not from this sink.
        return false;
    }
};

// The window procedure is a free function, so it reaches the relay through this pointer; it is set
// after the relay exists and cleared before the relay goes, so late messages fall through to
// default handling.
SessionEventRelay* relayUnderTest = nullptr;

LResult RelayWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    if (message == ParentNotifyMessage && relayUnderTest)
        return relayUnderTest->HandleMessage(wParam, lParam);
    return DefWindowProc(window, message, wParam, lParam);
}

constexpr const char* RelayWindowClass = "PosternTestRelayWindow";

// Makes one sink call of the i-th kind (the kinds in turn) and returns what the window should note,
// or "" for a call that is not relayed.
std::string Call(SessionSink& sink, int i) {
    std::string n = std::to_string(i);
    // The kind is i modulo 11. For example, i = 13 gives case 2 with result 13 % 2 = 1, which the
    // relay should claim and the window notes as "reply:1".
    switch (i % 11) {
    case 0:
        sink.OnProgress(i);
        return "progress:" + n;
    case 1: {
        LoginResultRecord r{};
        r.sessionId = static_cast<uint32_t>(i);
        std::strcpy(r.text12, "acct");
        EXPECT_TRUE(sink.OnLoginResult(r));
        return "result:" + n + ":acct";
    }
    case 2: {
        LoginReplyRecord r{static_cast<uint32_t>(i % 2), 0};
        // A reply with result 0 is not claimed, so that the client logs in itself.
        EXPECT_EQ(r.result != 0, sink.OnLoginReply(r)); // claimed unless the client should log in itself
        return "reply:" + std::to_string(r.result);
    }
    case 3: {
        ServerNoticeRecord r{};
        r.a = static_cast<uint32_t>(i);
        std::strcpy(r.text, "hello");
        sink.OnServerNotice(r);
        return "notice:" + n + ":hello";
    }
    case 4: {
        AccountReplyRecord r{};
        r.value = static_cast<uint32_t>(i);
        sink.OnAccountReply(r);
        return "account:" + n;
    }
    case 5: {
        AccountExtraRecord r{};
        std::memcpy(r.data, n.data(), n.size());
        r.length = static_cast<uint32_t>(n.size());
        sink.OnAccountExtra(r);
        return "extra:" + n;
    }
    case 6: {
        // A message of type MsgAccountExtra is relayed; the next case, with a type the relay does
        // not carry, returns "" since nothing should reach the window.
        sink.OnOtherMessage(MsgAccountExtra, reinterpret_cast<const uint8_t*>(n.data()), n.size());
        return "other:10106:" + n;
    }
    case 7:
        sink.OnOtherMessage(4321, reinterpret_cast<const uint8_t*>(n.data()), n.size());
        return "";
    case 8: {
        QueueUpdateRecord r{};
        r.value = static_cast<uint32_t>(i);
        sink.OnQueueUpdate(r);
        return "queue:" + n;
    }
    case 9: {
        QueueStateRecord r{};
        r.value = static_cast<uint32_t>(i);
        sink.OnQueueState(r);
        return "state:" + n;
    }
    default:
        // The temporary string ends with the call, so a later "done" note with this text shows the
        // relay copied it.
        sink.OnSessionDone(i % 2, ("text " + n).c_str());
        return "done:" + std::to_string(i % 2) + ":text " + n;
    }
}

class RelayTest : public testing::Test {
protected:
    void SetUp() override {
        WindowClass wc;
        wc.proc = RelayWindowProc;
        wc.className = RelayWindowClass;
        RegisterClass(wc);
        window_ = CreateWindowEx(0, RelayWindowClass, "relay", 0, 0, 0, 10, 10, WindowHandle::None, 0,
                                 nullptr, nullptr);
        ASSERT_TRUE(IsWindow(window_));
        // The relay is built only after the window exists, and only then is it published to the
        // window procedure.
        relay_ = std::make_unique<SessionEventRelay>(window_, sink_);
        relayUnderTest = relay_.get();
    }
    void TearDown() override {
        // Order matters: the pointer is cleared, then the relay is freed, then the window goes.
        // Pump then empties this thread's queue, so nothing posted here is dispatched during the
        // next test.
        relayUnderTest = nullptr;
        relay_.reset();
        if (IsWindow(window_))
            DestroyWindow(window_);
        Pump();
    }
    static void Pump() {
        Msg msg;
        // A null window handle takes messages for any window of this thread.
        while (PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE))
            DispatchMessage(msg);
    }

    RecordingSink sink_;
    WindowHandle window_ = WindowHandle::None;
    std::unique_ptr<SessionEventRelay> relay_;
};

} // namespace

TEST_F(RelayTest, EveryEventReachesTheWindowsThreadInOrder) {
    constexpr int Count = 3000;
    std::vector<std::string> expected;
    std::atomic<bool> done{false};
    // Only this thread writes expected; the main thread reads it after join, so no lock is needed.
    std::thread transport([&] {
        for (int i = 0; i < Count; ++i) {
            std::string event = Call(*relay_, i);
            if (!event.empty())
                expected.push_back(event);
        }
        done = true;
    });
    // The window's thread handles events while they are still being posted.
    Msg msg;
    // The main thread dispatches while posting is still going on, so the relay must hand events
    // across while its queue is being added to.
    while (!done.load()) {
        if (PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE))
            DispatchMessage(msg);
        else
            WaitMessage(20);
    }
    transport.join();
    // Catches events posted after the loop last saw done as false.
    Pump();

    EXPECT_EQ(expected, sink_.seen);
    EXPECT_EQ(0, sink_.wrongThread);
    EXPECT_EQ(0u, relay_->PendingCount());
}

TEST_F(RelayTest, EventsQueuedWhenTheWindowGoesAreFreedAndNeverDelivered) {
    std::thread transport([&] {
        for (int i = 0; i < 50; ++i)
            Call(*relay_, i);
    });
    transport.join();
    // Of 50 calls, the four with i % 11 == 7 (7, 18, 29, 40) are dropped, so 46 copies wait, more
    // than 40.
    EXPECT_GT(relay_->PendingCount(), 40u);

    DestroyWindow(window_);
    // Detach frees every waiting copy; the posted messages stay queued, but Pump then delivers
    // nothing from them.
    relay_->Detach();
    EXPECT_EQ(0u, relay_->PendingCount());
    Pump();
    EXPECT_TRUE(sink_.seen.empty());

    // Calls after the window went are dropped at once.
    Call(*relay_, 0);
    EXPECT_EQ(0u, relay_->PendingCount());
    Pump();
    EXPECT_TRUE(sink_.seen.empty());
}

TEST_F(RelayTest, APostThatFailsFreesItsCopy) {
    // Posting to a destroyed window fails, and the relay must take its copy back each time, across
    // all eleven kinds.
    DestroyWindow(window_); // gone without a word to the relay
    for (int i = 0; i < 11; ++i)
        Call(*relay_, i);
    EXPECT_EQ(0u, relay_->PendingCount());
    Pump();
    EXPECT_TRUE(sink_.seen.empty());
}

// The copies that carry a record across threads hold the ticket of a login: once the window has
// handled the event, no copy of it is left anywhere in the process.
TEST_F(RelayTest, NoCopyOfARecordOutlivesItsHandling) {
    if (testing_support::SanitizedBuild)
        GTEST_SKIP() << "a scan of a sanitized process takes minutes";
    std::vector<uint8_t> masked;
    // The bytes differ with the process id, and Find must report no address before the thread
    // writes them, so any later hit comes from this test.
    for (int i = 0; i < 16; ++i)
        masked.push_back(static_cast<uint8_t>((0xA7 + 37 * i + getpid()) & 0xFF));
    testing_support::MaskedSecret ticket(masked);
    ASSERT_TRUE(ticket.Find().empty()) << "the secret is somewhere before the test made it";
    std::thread transport([&] {
        LoginResultRecord record{};
        std::strcpy(record.text12, "acct");
        ticket.Unmasked(record.ticket);
        relay_->OnLoginResult(record);
        explicit_bzero(&record, sizeof record);
    });
    transport.join();
    EXPECT_FALSE(ticket.Find().empty()) << "the event waits with its copy";
    Pump();
    EXPECT_EQ(std::vector<std::string>{"result:0:acct"}, sink_.seen);
    EXPECT_EQ(0u, relay_->PendingCount());
    EXPECT_EQ(std::vector<uintptr_t>{}, ticket.Find());
}

TEST_F(RelayTest, MessagesThatAreNotTheRelaysAreIgnored) {
    relay_->OnProgress(4);
    Msg posted;
    ASSERT_TRUE(PeekMessage(&posted, WindowHandle::None, 0, 0, PM_REMOVE));
    ASSERT_EQ(ParentNotifyMessage, posted.message);

    // Shaped like an event of the Progress kind but not made by the relay, so it must be refused.
    uintptr_t foreignWords[3] = {static_cast<uintptr_t>(SessionEvent::Progress), 0, 9};
    EXPECT_EQ(0, relay_->HandleMessage(posted.wParam, 0)); // a null record
    EXPECT_EQ(0, relay_->HandleMessage(posted.wParam, reinterpret_cast<LParam>(foreignWords)));
    EXPECT_EQ(0, relay_->HandleMessage(posted.wParam + 1, posted.lParam)); // another sender's mark
    // A sent message with zero parameters goes through the window procedure to HandleMessage and
    // is ignored there too.
    SendMessage(window_, ParentNotifyMessage, 0, 0);
    EXPECT_TRUE(sink_.seen.empty());
    EXPECT_EQ(1u, relay_->PendingCount());

    DispatchMessage(posted);
    EXPECT_EQ(std::vector<std::string>{"progress:4"}, sink_.seen);
    EXPECT_EQ(0u, relay_->PendingCount());
    // The copy was freed on first handling, so a repeat of the same message delivers nothing.
    DispatchMessage(posted); // handled once only: its copy is gone
    EXPECT_EQ(1u, sink_.seen.size());
}

// Two transport threads whose posts all fail: each failed post takes its own copy back under the lock,
// so none is left behind and neither thread touches the queue while the other holds it.
TEST_F(RelayTest, PostsThatFailOnTwoThreadsLeaveNothingPending) {
    DestroyWindow(window_); // gone without a word to the relay: every post fails
    auto post = [&](int first) {
        for (int i = first; i < first + 2000; ++i)
            Call(*relay_, i);
    };
    // Each thread makes 2000 calls, so failed posts on the two threads overlap throughout.
    std::thread one(post, 0), two(post, 2000);
    one.join();
    two.join();
    EXPECT_EQ(0u, relay_->PendingCount());
    Pump();
    EXPECT_TRUE(sink_.seen.empty());
}
