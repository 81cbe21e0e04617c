// How a login ends: silent servers (the window's own server selection driven with fake probes and a
// fake clock, so the time-out falls exactly where the test puts it), every login status, and the
// status line's hover tip that keeps the whole of a cut line.
#include "app/LibraryFixture.h"
#include "app/LoginWindow.h"
#include "app/PasswordEdit.h"
#include "app/widgets/ImageButton.h"
#include "common/RefusingPort.h"
#include "net/FakeTransport.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "skin/SkinComboBox.h"
#include "ui/controls/TextLabel.h"
#include "ui/core/HostFixture.h"

#include <cstring>
#include <deque>
#include <memory>

using namespace postern;
using namespace postern::testing;
using testing_support::FakeTransport;

namespace {

std::deque<std::unique_ptr<FakeTransport>> probeTransports;
uint32_t now = 0;

Transport* NextProbeTransport(uint32_t, uint32_t) {
    probeTransports.push_back(std::make_unique<FakeTransport>());
    return probeTransports.back().get();
}
uint32_t Ticks() {
    return now;
}
ProbeConnection* NewFakeProbe() {
    return new ProbeConnection(&NextProbeTransport, &Ticks);
}

// The probe's handshake as an answering server plays it.
void Answer(FakeTransport& server) {
    server.Connected();
    server.Deliver(testing_support::ServerFrame(HelloMessage, testing_support::Le32(1)));
    server.Deliver(testing_support::ServerFrame(KeyMessage, std::string(1, '\x10') + std::string(16, 'k')));
}

class LoginIdleReturnTest : public LibraryTest {
protected:
    void TearDown() override {
        LibraryTest::TearDown();
        probeTransports.clear();
    }
    // A window with a filled form whose selection probes the given ports through fakes.
    LoginWindow* OpenWithServers(const std::vector<unsigned>& ports) {
        LoginController* controller = OpenWindow();
        LoginWindow* window = controller != nullptr ? controller->GetLoginWindow() : nullptr;
        if (window == nullptr)
            return nullptr;
        window->selection.UseProbes(&NewFakeProbe, &Ticks);
        window->selection.servers.clear();
        for (size_t id = 0; id < ports.size(); ++id)
            window->selection.servers[static_cast<int>(id)] = {static_cast<int>(id), "server", "127.0.0.1",
                                                               static_cast<int>(ports[id]), 0};
        platform::SetWindowText(window->accountCombo->window(), "alice");
        window->passwordEdit->SetText("wonderland");
        return window;
    }
};

// Nothing answers within the time-out: no login is sent to a server known to be silent, and the
// window is idle again with a status line that says why.
TEST_F(LoginIdleReturnTest, EveryServerSilentReturnsToIdleAfterTheTimeOut) {
    testing_support::RefusingPort first, second;
    LoginWindow* window = OpenWithServers({first.Port(), second.Port()});
    ASSERT_NE(window, nullptr);
    now = 100000;
    window->StartLogin();
    ASSERT_EQ(2u, probeTransports.size());
    ASSERT_TRUE(window->cancelButton->IsVisible());
    // Whole seconds: the time-out of 5 is over only at the first frame 6 seconds in.
    now += (window->selection.probeTimeoutSeconds + 1) * 1000 - 1;
    window->OnFrame(0.0f);
    EXPECT_TRUE(window->cancelButton->IsVisible());
    now += 1;
    window->OnFrame(0.0f);
    EXPECT_TRUE(window->loginButton->IsVisible());
    EXPECT_FALSE(window->cancelButton->IsVisible());
    EXPECT_TRUE(window->passwordEdit->IsEnabled());
    EXPECT_TRUE(platform::IsWindowEnabled(window->GetHostWindow()));
    EXPECT_EQ(nullptr, window->session.Client()) << "a login went to a silent server";
    EXPECT_EQ(LoginText::NoServerAnswered, window->statusLabel->text());
    EXPECT_FALSE(window->selection.IsProbing());

    // The next attempt probes afresh and, with an answer, logs in.
    window->StartLogin();
    ASSERT_EQ(4u, probeTransports.size());
    Answer(*probeTransports[3]);
    window->OnFrame(0.0f);
    EXPECT_NE(nullptr, window->session.Client());
    EXPECT_TRUE(window->cancelButton->IsVisible());
    window->CancelLogin();
}

// A silent server among answering ones: the first answer decides, whichever place the silent one
// holds in the list.
TEST_F(LoginIdleReturnTest, ASilentServerAmongAnsweringOnesIsPassedOver) {
    testing_support::RefusingPort first, second;
    for (size_t silent : {0u, 1u}) {
        SCOPED_TRACE(silent);
        probeTransports.clear();
        LoginWindow* window = OpenWithServers({first.Port(), second.Port()});
        ASSERT_NE(window, nullptr);
        now = 100000;
        window->StartLogin();
        ASSERT_EQ(2u, probeTransports.size());
        now += 20;
        Answer(*probeTransports[1 - silent]);
        window->OnFrame(0.0f);
        EXPECT_EQ(static_cast<int>(silent == 0 ? second.Port() : first.Port()),
                  window->selection.selectedPort);
        EXPECT_NE(nullptr, window->session.Client());
        EXPECT_TRUE(window->cancelButton->IsVisible());
        window->CancelLogin();
        controllers_.back()->Close(0);
    }
}

// Every status the reference server sends: its text on the status line (the whole event text as
// the label's tip), and the window idle again. Without plug-ins nothing can ask the user, so a
// failed login ends at once; a successful one ends with the finished session.
TEST_F(LoginIdleReturnTest, EveryLoginStatusShowsItsTextAndEndsIdle) {
    LoginWindow* window = OpenWithServers({});
    ASSERT_NE(window, nullptr);
    struct Case {
        uint8_t status;
        const char* text;
        const char* server = "text of the server";
    } cases[] = {
        {0, "Logged in."},
        {1, "text of the server"},
        {2, "This account is not activated yet. Please finish on the account page."},
        {3, "The account name or the password is wrong."},
        {11, "text of the server"},
        // The server's text is shown as it came, never read as a format.
        {1, "Back at 10%% %x %d", "Back at 10%% %x %d"},
        {14, "Login failed (status 14)."},
        {15, "The updated terms of use must be accepted first."},
        {200, "Login failed (status 200)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        window->SetIdle(0);
        LoginResultRecord reply{};
        reply.result = c.status;
        std::strcpy(reply.text12, "alice");
        std::strcpy(reply.text244, c.server);
        window->relay.OnLoginResult(reply);
        PumpMessages();
        // "HH:MM:SS " before the text; long lines keep it whole in the tip.
        std::string line = window->StatusTip().empty() ? window->statusLabel->text() : window->StatusTip();
        ASSERT_GT(line.size(), 9u);
        EXPECT_EQ(c.text, line.substr(9));
        if (c.status == 0) {
            EXPECT_TRUE(window->cancelButton->IsVisible()) << "busy until the session is done";
            window->relay.OnSessionDone(0, "Finished.");
            PumpMessages();
            EXPECT_EQ(LoginText::IdleStatus, window->statusLabel->text());
        }
        EXPECT_TRUE(window->loginButton->IsVisible());
        EXPECT_FALSE(window->cancelButton->IsVisible());
        EXPECT_TRUE(window->passwordEdit->IsEnabled());
    }
}

// The label's hover tip: the whole of a cut line while the pointer rests on the label, gone when
// it leaves, following the line while it is shown; a line shown whole has no tip.
TEST_F(LoginIdleReturnTest, TheStatusLabelShowsTheWholeLineAsItsHoverTip) {
    LoginWindow* window = OpenWithServers({});
    ASSERT_NE(window, nullptr);
    platform::WindowHandle host = window->GetHostWindow();
    auto pointAt = [&](int x, int y) {
        platform::Point point{x, y};
        ASSERT_TRUE(platform::ClientToScreen(host, &point));
        platform::InputMouseMove(point.x, point.y);
        PumpMessages();
    };
    const std::string longText = "The login server is shutting down for maintenance.";
    window->ShowStatus(longText.c_str());
    TextLabel* label = window->statusLabel;
    int x = label->GetX() + 2, y = label->GetY() + label->GetHeight() / 2;
    pointAt(x, y);
    EXPECT_EQ(longText, window->shownStatusTip);
    ASSERT_NE(nullptr, window->statusBalloon);
    EXPECT_EQ(longText, window->statusBalloon->textWindow().text());
    // The balloon is as wide as the whole line needs.
    int needed = window->statusBalloon->textWindow().TextWidth(longText);
    EXPECT_GT(needed, 0);
    EXPECT_GE(window->statusBalloon->contentRect().Width(), needed);

    // A new cut line while the pointer stays: the tip follows; a short one has none.
    const std::string next = "Another long status text for the label to cut short.";
    window->ShowStatus(next.c_str());
    EXPECT_EQ(next, window->shownStatusTip);
    window->ShowStatus("Ready");
    EXPECT_EQ("", window->shownStatusTip);
    window->ShowStatus(longText.c_str());
    EXPECT_EQ(longText, window->shownStatusTip);

    pointAt(5, window->GetHeight() - 40);
    EXPECT_EQ("", window->shownStatusTip);
    // A hint elsewhere is not touched by the tip.
    window->passwordEdit->Clear();
    window->StartLogin();
    std::string hint = window->hintText;
    ASSERT_EQ(LoginText::PasswordHint, hint);
    pointAt(x, y);
    EXPECT_EQ(longText, window->shownStatusTip);
    EXPECT_EQ(hint, window->hintText);
}

} // namespace
