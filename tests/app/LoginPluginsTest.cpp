/*
 * Drives LoginPlugins against the recording plug-in modules and a RecordingPluginHost, then checks
 * the modules' per-kind logs and what the host records: its calls, the frames sent and the web
 * addresses opened. SetUp binds the plug-ins to the fixture's host window, a fake tick count and
 * an address opener that only records. Each test first reads a kind's log to discard older
 * entries, acts, and then compares only what the action added. Plug-in events come back either by
 * calling OnPluginEvent directly or through HandleEventMessage, and both are matched against the
 * source's identity.
 */
#include "app/LoginPlugins.h"

#include "app/ModalResultSink.h"
#include "app/RecordingModules.h"
#include "app/RecordingPluginHost.h"
#include "platform/os/Module.h"
#include "session/SessionRecords.h"
#include "ui/core/HostFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace postern;
using namespace postern::testing;

namespace {

// Recording holds the recording modules; Empty is a folder with no plug-ins, used to check that
// every feature degrades to doing nothing.
const std::string Recording = RecordingModules::Folder();
const std::string Empty = std::string(POSTERN_TEST_MODULES) + "/no-plugins/";

// The plug-ins run against a host window on the headless screen (1024 x 768).
class LoginPluginsTest : public HostTest {
protected:
    // Giving the host the fixture's window is why every create line in the logs shows that window
    // as parent.
    void SetUp() override {
        HostTest::SetUp();
        host.window = window_;
        host.accountPageUrl = "https://accounts.test/own";
        host.settings = {{PluginNames::AccountPageSetting, "https://accounts.test/new"},
                         {PluginNames::AttentionPageSetting, "https://accounts.test/fix"},
                         {PluginNames::PasswordPageSetting, "https://accounts.test/pw"}};
        // Modal answers land in host.calls as "result id button", so message tests can compare
        // them as strings.
        host.onResult = [this](int32_t resultId, int32_t button) {
            host.calls.push_back("result " + std::to_string(resultId) + " " + std::to_string(button));
        };
        plugins.folder = Recording;
        // The plug-ins read time only through this, so a test sets now and the queue rule sees
        // exactly that tick.
        plugins.tickCount = [this] { return now; };
        // Records the address and reports success instead of launching anything; an empty list
        // means the pop-up browser was used instead.
        plugins.openWebAddress = [this](std::string_view address) {
            opened.emplace_back(address);
            return true;
        };
    }

    std::string Log(const char* kind) { return modules_.Log(kind); }
    template <typename Function> Function Entry(const char* kind, const char* name) {
        return modules_.Entry<Function>(kind, name);
    }
    uintptr_t IdentityOf(PluginModule& record) { return record.object->Identity(); }

    RecordingModules modules_; // declared first: the modules outlive the plug-ins
    RecordingPluginHost host;
    // Members are built in declaration order, so host exists before plugins takes a reference to
    // it.
    LoginPlugins plugins{host};
    uint32_t now = 5000;
    std::vector<std::string> opened;
};

// The second GetNoticeDialog adds nothing to the log, so the window is made once. Placement
// centres on 1024 x 768: (1024-408)/2 = 308 and (768-297)/2 = 235 for the notice, and (1024-360)/2
// = 332 with (768-160)/2 = 304 for the waiting window. The message box gets no place line.
TEST_F(LoginPluginsTest, LazyWindowsAreCreatedOnceWithTheHostAsParentAndPlaced) {
    Log("notice");
    ASSERT_NE(nullptr, plugins.GetNoticeDialog().object);
    plugins.GetNoticeDialog();
    const std::string base = GetBaseDirectory();
    EXPECT_EQ("create noticeWindow parent=1 base=" + base + "\nplace 308 235 408 297\n", Log("notice"));

    ASSERT_NE(nullptr, plugins.GetWaitingWindow().object);
    EXPECT_EQ("create waitingWindow parent=1 base=" + base + "\nplace 332 304 360 160\n", Log("waiting"));
    ASSERT_NE(nullptr, plugins.GetMessageBox().object);
    EXPECT_EQ("create messageWindow parent=1 base=" + base + "\n", Log("message"));

    plugins.UnloadAll();
    EXPECT_EQ("release\n", Log("notice"));
}

TEST_F(LoginPluginsTest, WithoutPlugInsNothingIsShownAndNothingBreaks) {
    plugins.folder = Empty;
    EXPECT_FALSE(plugins.LoadBrowser());
    EXPECT_EQ(nullptr, plugins.GetMessageBox().object);
    EXPECT_FALSE(plugins.ShowMessage("text", MessageButtons::Ok, 1001));
    AccountRecord record{};
    EXPECT_FALSE(plugins.AnswerAccount(record, "machine", true));
    plugins.OpenAccountPage(1);
    plugins.OpenAccountLink(); // web mode 0 wants the pop-up browser: there is none
    EXPECT_TRUE(opened.empty());
    ServerNoticeRecord notice{7, 8, 1, 0, "hello"};
    plugins.OnServerNotice(notice);
    // The notice's first value is kept even though no dialog exists to show it.
    EXPECT_EQ(7u, plugins.noticeA);

    // A queue update without a waiting window must not lock the user out of the window.
    QueueUpdateRecord update{42, "position 3"};
    plugins.OnQueueUpdate(update);
    // The state code is still stored; only showing and disabling are skipped, so host.calls stays
    // empty and the window stays enabled.
    EXPECT_EQ(42, plugins.stateCode);
    EXPECT_TRUE(platform::IsWindowEnabled(window_));
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(LoginPluginsTest, MessageButtonGoesToTheSinkWithItsId) {
    Log("message");
    ASSERT_TRUE(plugins.ShowMessage("Delete this account?", MessageButtons::YesNoWarning, 1002));
    EXPECT_NE(std::string::npos, Log("message").find("prepare Delete this account? 0x4003 1002\nshow 1\n"));
    // Acts as the plug-in pressing Yes; the sink passes on the id given to ShowMessage and the
    // button, which arrives as 6.
    Entry<void (*)(int32_t)>("message", "RecordingPress")(MessageResult::Yes);
    EXPECT_EQ(std::vector<std::string>{"result 1002 6"}, host.calls);
}

TEST_F(LoginPluginsTest, AccountPlugInGetsTheRecordAndItsEventsAct) {
    AccountRecord record{};
    std::strcpy(record.accountName, "alice");
    Log("account");
    ASSERT_TRUE(plugins.AnswerAccount(record, "machine-id", false));
    EXPECT_NE(std::string::npos, Log("account").find("record alice\nmachine machine-id\ndecline\nshow 0\n"));

    uintptr_t account = IdentityOf(plugins.GetAccountDialog());
    // Declining only hides the dialog. Accepting also restarts the login through the host.
    plugins.OnPluginEvent(account, PluginEvent{AccountDeclined, 0, 0});
    EXPECT_EQ("show 0\n", Log("account"));
    EXPECT_TRUE(host.calls.empty());
    plugins.OnPluginEvent(account, PluginEvent{AccountAccepted, 0, 0});
    EXPECT_EQ("show 0\n", Log("account"));
    EXPECT_EQ(std::vector<std::string>{"StartLogin"}, host.calls);

    // Another source's identity, or a plug-in not loaded, is nobody's event.
    plugins.OnPluginEvent(0x9999, PluginEvent{AccountAccepted, 0, 0});
    EXPECT_EQ(1u, host.calls.size());
}

TEST_F(LoginPluginsTest, QueueUpdateDisablesTheHostUntilTheWaitingWindowIsHidden) {
    Log("waiting");
    QueueUpdateRecord update{42, {}};
    std::memset(update.text, 'q', sizeof update.text); // no terminating zero: cut at the field
    plugins.OnQueueUpdate(update);
    EXPECT_EQ(42, plugins.stateCode);
    EXPECT_EQ(now, plugins.queueTick);
    std::string log = Log("waiting");
    // The text field has no terminating zero, yet the log holds exactly 256 characters: the copy
    // stops at the field's size.
    EXPECT_NE(std::string::npos, log.find("queue " + std::string(256, 'q') + "\nshow 1\n")) << log;
    EXPECT_FALSE(platform::IsWindowEnabled(window_));

    plugins.HideWaiting();
    // Hiding also clears the window's text and re-enables the host that the update had disabled.
    EXPECT_EQ("show 0\nreset 1\ntext  ffff0000\n", Log("waiting"));
    EXPECT_TRUE(platform::IsWindowEnabled(window_));

    QueueStateRecord state{43, 1, "unused"};
    plugins.OnQueueState(state);
    EXPECT_EQ(43, plugins.stateCode);
    EXPECT_EQ(std::string("reset 1\ntext ") + PluginText::QueueStarted + " ffff0000\nstart\n",
              Log("waiting"));
    // The host is disabled here by hand, so the next check shows that a state with flag 0
    // re-enables it itself.
    platform::EnableWindow(window_, false);
    state.flag = 0;
    plugins.OnQueueState(state);
    EXPECT_EQ("reset 1\nshow 0\n", Log("waiting"));
    EXPECT_TRUE(platform::IsWindowEnabled(window_));
}

// Elapsed time is now minus queueTick in unsigned 32-bit arithmetic. For example, 0x2000 -
// 0xFFFFF000 wraps to 12288 ms, which is under 90000, while 90000 + 4096 = 94096 is over it. A
// state code of -1 means there is nothing to tell the server.
TEST_F(LoginPluginsTest, LeavingTheQueueFollowsTheNinetySecondRule) {
    struct Case {
        uint32_t lastUpdate, now;
        int32_t stateCode;
        std::vector<std::string> calls;
    };
    const std::string leftMessage = std::string("prepare ") + PluginText::QueueLeft + " 0x1 1004";
    // Leaving always ends the login; before 90 s the server is told first, after it a message says so.
    const Case cases[] = {
        {1000, 90999, 42, {"SendNamed 42 leave", "ReturnToIdle"}},          // 89.999 s: tell the server
        {1000, 91000, 42, {"Disconnect"}},                                  // 90 s: leave for good
        {0xFFFFF000u, 0x2000u, 42, {"SendNamed 42 leave", "ReturnToIdle"}}, // across the wrap: 8 s
        {0xFFFFF000u, 90000u, 42, {"Disconnect"}},                          // across the wrap: 94 s
        {1000, 2000, -1, {"ReturnToIdle"}},                                 // no queue state to tell
    };
    uintptr_t waiting = IdentityOf(plugins.GetWaitingWindow());
    Log("message");
    for (const Case& test : cases) {
        host.calls.clear();
        plugins.queueTick = test.lastUpdate;
        plugins.stateCode = test.stateCode;
        now = test.now;
        Log("waiting");
        plugins.OnPluginEvent(waiting, PluginEvent{WaitingLeave, 0, 0, "leave"});
        EXPECT_EQ(test.calls, host.calls) << test.now;
        // Only the Disconnect case shows the "queue left" box, with id 1004; in every case the
        // waiting window is hidden.
        bool left = test.calls == std::vector<std::string>{"Disconnect"};
        EXPECT_EQ(left, Log("message").find(leftMessage) != std::string::npos) << test.now;
        EXPECT_NE(std::string::npos, Log("waiting").find("show 0")) << test.now;
    }
    host.calls.clear();
    // Disabling the host first shows that Back both returns to idle and re-enables the window.
    platform::EnableWindow(window_, false);
    Log("waiting");
    plugins.OnPluginEvent(waiting, PluginEvent{WaitingBack, 0, 0});
    EXPECT_EQ(std::vector<std::string>{"ReturnToIdle"}, host.calls);
    // Back in the login window it is usable again, the waiting window hidden.
    EXPECT_TRUE(platform::IsWindowEnabled(window_));
    EXPECT_NE(std::string::npos, Log("waiting").find("show 0"));
}

TEST_F(LoginPluginsTest, NoticeAnswerGoesBackWithTheNoticeValues) {
    ServerNoticeRecord notice{};
    notice.a = 11;
    notice.b = 22;
    notice.flag1 = 1;
    notice.flag2 = 2;
    std::memset(notice.text, 'n', sizeof notice.text);
    Log("notice");
    plugins.OnServerNotice(notice);
    // The notice text is cut at 21 characters. The two flags follow it in the log.
    EXPECT_NE(std::string::npos, Log("notice").find("notice " + std::string(21, 'n') + " 1 2\n"));

    uintptr_t source = IdentityOf(plugins.GetNoticeDialog());
    // This event only shows the dialog again: no frame goes to the server.
    plugins.OnPluginEvent(source, PluginEvent{0, 1, 0});
    EXPECT_EQ("show 1\n", Log("notice"));
    EXPECT_TRUE(host.frames.empty());

    // Through the window's message, as a plug-in delivers it.
    PluginEvent answered{0, 0, 1};
    // Through the message the answer hides the dialog and sends one frame, built from the notice's
    // two stored values and "yes". A null event pointer returns 0, meaning not handled.
    EXPECT_EQ(1, plugins.HandleEventMessage(source, reinterpret_cast<platform::LParam>(&answered)));
    EXPECT_EQ("show 0\nanswer\n", Log("notice"));
    ASSERT_EQ(1u, host.frames.size());
    uint8_t answer[NoticeAnswerSize] = {'y', 'e', 's'};
    SessionFrame expected;
    ASSERT_TRUE(BuildNoticeAnswer(expected, 11, 22, answer));
    EXPECT_EQ(std::vector<uint8_t>(expected.bytes, expected.bytes + expected.length), host.frames[0]);
    EXPECT_EQ(0, plugins.HandleEventMessage(source, 0));
}

TEST_F(LoginPluginsTest, AccountPageIsCentredAndOnlyItsOwnOriginMayLogIn) {
    Log("browser");
    ASSERT_TRUE(plugins.LoadBrowser());
    EXPECT_NE(std::string::npos, Log("browser").find("enable 1\ncreate popupBrowser parent=1"));

    // Centred again: (1024-764)/2 = 130 and (768-654)/2 = 57. The account name is escaped into the
    // query, so the space becomes %20.
    plugins.OpenAccountPage(2, "bob smith");
    std::string log = Log("browser");
    EXPECT_EQ("place 130 57 764 654\nopen accountPage https://accounts.test/fix?mode=0&account=bob%20smith "
              "764 654\n",
              log);

    auto pageEvent = Entry<void (*)(const char*, const char*)>("browser", "RecordingPageEvent");
    // A login is taken only from the opened page's own https origin (same scheme, host and port)
    // and only with a non-empty account. Each of these four breaks one of those conditions.
    pageEvent("https://elsewhere.test/fix", "cmd=login&account=bob&password=stolen");
    pageEvent("http://accounts.test/fix", "cmd=login&account=bob&password=stolen");     // other scheme
    pageEvent("http://accounts.test:443/fix", "cmd=login&account=bob&password=stolen"); // same port
    pageEvent("https://accounts.test/other", "cmd=login&account=&password=pw");         // no account
    EXPECT_TRUE(host.calls.empty());
    // The password is percent-decoded (p%26w becomes p&w) before it reaches the host, and the
    // browser is then hidden.
    pageEvent("https://accounts.test/done", "cmd=login&account=bob&password=p%26w");
    EXPECT_EQ(std::vector<std::string>{"LoginFromPage p&w"}, host.calls);
    EXPECT_EQ("show 0\n", Log("browser"));

    // An account page set up in the clear: its own origin still does not log in.
    host.calls.clear();
    host.settings[PluginNames::AttentionPageSetting] = "http://accounts.test/fix";
    plugins.OpenAccountPage(2, "bob");
    Log("browser");
    pageEvent("http://accounts.test/done", "cmd=login&account=bob&password=pw");
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(LoginPluginsTest, LinksOpenThePopUpOrTheSystemBrowserByWebMode) {
    ASSERT_TRUE(plugins.LoadBrowser());
    Log("browser");
    plugins.OpenAccountLink();
    EXPECT_NE(std::string::npos, Log("browser").find("open accountPage https://accounts.test/new?mode=0 "));
    EXPECT_TRUE(opened.empty());

    // With web mode 3 the system browser is used. The account link opens the host's own page
    // without a query, and the password link adds ?mode=3.
    host.webMode = 3;
    plugins.OpenAccountLink();
    plugins.OpenPasswordLink();
    EXPECT_EQ((std::vector<std::string>{"https://accounts.test/own", "https://accounts.test/pw?mode=3"}),
              opened);
    EXPECT_EQ("", Log("browser"));

    platform::Msg key;
    key.message = 0x100;
    // Once the browser is loaded it takes the key message offered to it.
    EXPECT_TRUE(plugins.OfferToBrowser(&key));
}

} // namespace
