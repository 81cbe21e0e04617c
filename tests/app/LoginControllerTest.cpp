/*
 * Google Test cases on the LibraryTest fixture that drive a LoginController through the library's
 * start and stop, window opening and closing, and the login window's widgets. Each test gets a
 * controller either from OpenWindow, which hands back one that already has a window and one
 * registered host, or from NewController, which has none. The tests check return codes (1 for
 * done; 0, null or WindowHandle::None for refused) and side effects seen through HostRegistry,
 * AppManager().loginWindow(), Library() fields and platform window queries. Several tests rely on
 * order: start before open, and stop before the skin files are rewritten.
 */
#include "app/LibraryFixture.h"
#include "app/LoginWindow.h"
#include "app/PasswordEdit.h"
#include "app/widgets/BannerView.h"
#include "common/MemoryScan.h"
#include "net/LogCapture.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "ui/controls/FakeWebView.h"
#include "ui/core/HostFixture.h"
#include "ui/core/HostRegistry.h"

#include <cstring>
#include <filesystem>

using namespace postern;
using namespace postern::testing;

namespace {

// Number of live hosts in the registry, used as a count of windows the library has made; zero
// means nothing was left behind.
size_t HostCount() {
    return HostRegistry::All().size();
}

} // namespace

TEST_F(LibraryTest, OpenTwiceKeepsTheFirstWindowOnly) {
    LoginController* controller = OpenWindow();
    ASSERT_NE(controller, nullptr);
    size_t hosts = HostCount();
    EXPECT_EQ(1u, hosts);
    // A second Open on a controller that already has a window is refused, adds no host and keeps
    // the first window reachable.
    EXPECT_EQ(WindowHandle::None, controller->Open("again", WindowHandle::None, 0, resources().c_str()));
    EXPECT_EQ(hosts, HostCount());
    EXPECT_NE(controller->GetLoginWindow(), nullptr);
}

TEST_F(LibraryTest, OpenBeforeStartCreatesNothing) {
    LoginController* controller = NewController();
    // StartLibrary was never called here, so Open must refuse and make no host.
    EXPECT_EQ(WindowHandle::None, controller->Open("Log in", WindowHandle::None, 0, resources().c_str()));
    EXPECT_EQ(0u, HostCount());
}

// SetTag answers 1 only when it stores text; empty or null text answers 0 and keeps the previous
// tag. Longer text is cut, so 300 'x' come back as 255.
TEST_F(LibraryTest, TagKeepsTheLastNonEmptyText) {
    LoginController* controller = NewController();
    EXPECT_EQ(nullptr, controller->GetTag());
    EXPECT_EQ(0, controller->SetTag(""));
    EXPECT_EQ(0, controller->SetTag(nullptr));
    EXPECT_EQ(nullptr, controller->GetTag());
    EXPECT_EQ(1, controller->SetTag("first"));
    EXPECT_EQ(0, controller->SetTag(""));
    EXPECT_STREQ("first", controller->GetTag());
    std::string longText(300, 'x');
    EXPECT_EQ(1, controller->SetTag(longText.c_str()));
    EXPECT_EQ(std::string(255, 'x'), controller->GetTag());
}

// Every operation that needs a window answers 0 (or null) and calls nothing when none is open.
TEST_F(LibraryTest, OperationsWithoutAWindowAnswerZero) {
    // The library is started first, so each 0 below comes from the missing window, not from a
    // stopped library.
    ASSERT_EQ(1, StartLibrary());
    LoginController* controller = NewController();
    Message message;
    EXPECT_EQ(0, controller->Show(0));
    EXPECT_EQ(0, controller->Show(1));
    EXPECT_EQ(0, controller->Close(0));
    EXPECT_EQ(0, controller->SetBounds(0, 0, 100, 100));
    EXPECT_EQ(nullptr, controller->GetLoginWindow());
    EXPECT_EQ(nullptr, controller->GetAccountRecord());
    EXPECT_EQ(0, controller->Login(0));
    EXPECT_EQ(0, controller->HostHook(5));
    EXPECT_EQ(0, controller->SetVersionText("1.0"));
    EXPECT_EQ(0, controller->PreTranslate(&message));
    EXPECT_EQ(0, controller->HostMessage(1, 2));
    EXPECT_EQ(0, controller->SetBannerUrl(0, "http://127.0.0.1:1/"));
    EXPECT_EQ(0, controller->AutoLoginFromHandoff());
    EXPECT_EQ(0u, HostCount());
}

TEST_F(LibraryTest, OperationsReachTheOpenWindow) {
    LoginController* controller = OpenWindow();
    ASSERT_NE(controller, nullptr);
    LoginWindow* window = controller->GetLoginWindow();
    ASSERT_NE(window, nullptr);
    // The account record lives inside the window, so the controller hands out the address of
    // window->accountRecord itself.
    EXPECT_EQ(&window->accountRecord, controller->GetAccountRecord());
    // The two places the password stays while the window lives (the record the host reads and the
    // field the user typed into) are never swapped out ("lo") nor written into a core dump ("dd").
    for (const void* secret : {static_cast<const void*>(controller->GetAccountRecord()),
                               static_cast<const void*>(window->passwordEdit->GetText())}) {
        // MappingFlags reports the flags of the memory mapping that holds the address. The flags
        // are matched with spaces on both sides so only whole flags count, and the lock flag is
        // required only where MayLockSecretPages says this environment allows it.
        std::string flags = testing_support::MappingFlags(secret);
        EXPECT_NE(std::string::npos, flags.find(" dd ")) << flags;
        if (testing_support::MayLockSecretPages()) {
            EXPECT_NE(std::string::npos, flags.find(" lo ")) << flags;
        }
    }
    EXPECT_EQ(1, controller->SetVersionText("7.1.2"));
    EXPECT_EQ("7.1.2", window->versionText);
    // HostMessage answers 1 once a window is open, while HostHook with 3 answers 0 even then.
    EXPECT_EQ(1, controller->HostMessage(3, 4));
    EXPECT_EQ(0, controller->HostHook(3));
    // Only the left and top edges are checked against the platform's rectangle; the 397 by 286
    // size is not compared.
    EXPECT_EQ(1, controller->SetBounds(10, 20, 397, 286));
    platform::Rect placed;
    ASSERT_TRUE(platform::GetWindowRect(window->GetHostWindow(), &placed));
    EXPECT_EQ(10, placed.left);
    EXPECT_EQ(20, placed.top);
    // Show(0) hides and Show(1) shows the host window, read back through the platform's visibility
    // query.
    controller->Show(0);
    EXPECT_FALSE(platform::IsWindowVisible(window->GetHostWindow()));
    controller->Show(1);
    EXPECT_TRUE(platform::IsWindowVisible(window->GetHostWindow()));
}

// The banner's web view is asked for the one address given with selector 0, and for nothing else.
TEST_F(LibraryTest, BannerAddressOnlyForSelectorZero) {
    // ScopedFakeViews gathers every fake web view made while it is in scope into live; navigations
    // collects the log lines that start with "navigate " across all of them, because rfind with
    // position 0 only matches at the start.
    ScopedFakeViews views;
    LoginController* controller = OpenWindow();
    ASSERT_NE(controller, nullptr);
    LoginWindow* window = controller->GetLoginWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->bannerView, nullptr);
    auto navigations = [&] {
        std::vector<std::string> asked;
        for (FakeWebView* view : views.live)
            for (const std::string& line : view->log)
                if (line.rfind("navigate ", 0) == 0)
                    asked.push_back(line);
        return asked;
    };
    EXPECT_EQ(0, controller->SetBannerUrl(1, "http://127.0.0.1:1/other"));
    // 386 is the width the banner has right after opening; a call with selector 1 must not resize
    // it.
    EXPECT_EQ(386, window->bannerView->GetWidth()); // untouched
    EXPECT_EQ(0, controller->SetBannerUrl(0, ""));
    EXPECT_EQ(0, controller->SetBannerUrl(0, nullptr));
    EXPECT_TRUE(navigations().empty());
    EXPECT_EQ(1, controller->SetBannerUrl(0, "http://127.0.0.1:1/banner"));
    EXPECT_EQ(std::vector<std::string>{"navigate http://127.0.0.1:1/banner"}, navigations());
    // The views are the test's: they go with the window, before the test ends.
    EXPECT_EQ(1, controller->Close(0));
    // The views are checked only after pending messages are pumped, which is when the closed
    // window's teardown has finished.
    PumpMessages();
    EXPECT_TRUE(views.live.empty());
}

TEST_F(LibraryTest, OneTimeInitialisationRunsOncePerStart) {
    LoginController* controller = OpenWindow();
    ASSERT_NE(controller, nullptr);
    // Each pass closes and reopens the same controller: the first Close answers 1 and the second 0
    // because nothing is open any more. The one-time initialisation count must stay at 1
    // throughout.
    EXPECT_EQ(1, Library().oneTimeInitRuns);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(1, controller->Close(0));
        EXPECT_EQ(0, controller->Close(0));
        ASSERT_NE(WindowHandle::None, controller->Open("Log in", WindowHandle::None, 0, resources().c_str()));
        EXPECT_NE(nullptr, controller->GetLoginWindow());
    }
    // A second controller may open its own window while the first still has one, and this too
    // leaves the count at 1.
    LoginController* second = NewController();
    EXPECT_NE(WindowHandle::None, second->Open("Log in", WindowHandle::None, 0, resources().c_str()));
    EXPECT_EQ(1, Library().oneTimeInitRuns);
    // The base folder is the resource folder again afterwards.
    EXPECT_EQ(resources() + "/", GetBaseDirectory());

    // A stop takes the skin with it; the next start loads it again.
    StopLibrary();
    // A controller made before the start still opens a window once the library has started.
    LoginController* third = NewController();
    ASSERT_EQ(1, StartLibrary());
    EXPECT_NE(WindowHandle::None, third->Open("Log in", WindowHandle::None, 0, resources().c_str()));
    EXPECT_EQ(2, Library().oneTimeInitRuns);
    EXPECT_NE(nullptr, third->GetLoginWindow());
}

// The companion folder is pointed first at an empty folder, then at one with an incomplete
// transport. Either way StartLibrary answers 0 and raises exactly one message box naming
// libpostern-transport.so, which boxes_ captures, and no window can be opened.
TEST_F(LibraryTest, MissingOrIncompleteTransportStopsTheStart) {
    testing_support::TempDir empty;
    for (std::string folder : {empty.Path(), std::string(POSTERN_TEST_MODULES) + "/incomplete-transport"}) {
        boxes_.clear();
        Library().companionFolder = folder;
        EXPECT_EQ(0, StartLibrary()) << folder;
        ASSERT_EQ(1u, boxes_.size()) << folder;
        EXPECT_NE(std::string::npos, boxes_[0].find("libpostern-transport.so"));
        LoginController* controller = NewController();
        EXPECT_EQ(WindowHandle::None, controller->Open("Log in", WindowHandle::None, 0, resources().c_str()));
        EXPECT_EQ(0u, HostCount());
    }
    // Clearing the companion folder brings back the default lookup, so the start succeeds again.
    Library().companionFolder.clear();
    EXPECT_EQ(1, StartLibrary());
}

namespace {

// Every ParentNotice the test parent window receives, in arrival order; the test that reads it
// clears it first.
std::vector<ParentNotice> notices;

platform::LResult ParentProc(platform::WindowHandle window, unsigned message, platform::WParam wParam,
                             platform::LParam lParam) {
    if (message == ParentNotifyMessage) {
        // The notice arrives as a pointer in lParam and is copied into the vector, so the test can
        // read it after the handler returns.
        notices.push_back(*reinterpret_cast<const ParentNotice*>(lParam));
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

} // namespace

// A WM_CLOSE sent straight to the login window does not destroy it. It produces exactly one
// CloseRequested notice to the parent, and the window stays open until the controller closes it.
TEST_F(LibraryTest, CloseFromInsideOnlyTellsTheParent) {
    platform::WindowClass windowClass;
    windowClass.className = "PosternTestParent";
    windowClass.proc = ParentProc;
    platform::RegisterClass(windowClass);
    // A 50 by 50 popup of the class above stands in as the parent that receives the notices.
    platform::WindowHandle parent =
        platform::CreateWindowEx(0, "PosternTestParent", "parent", platform::WS_POPUP, 0, 0, 50, 50,
                                 platform::WindowHandle::None, 0, nullptr, nullptr);
    ASSERT_NE(parent, platform::WindowHandle::None);
    notices.clear();
    LoginController* controller = OpenWindow(static_cast<WindowHandle>(parent));
    ASSERT_NE(controller, nullptr);
    platform::WindowHandle window = controller->GetLoginWindow()->GetHostWindow();
    platform::SendMessage(window, platform::WM_CLOSE, 0, 0);
    PumpMessages();
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(NoticeCloseRequested, notices[0].code);
    EXPECT_TRUE(platform::IsWindow(window));
    EXPECT_NE(nullptr, controller->GetLoginWindow());
    controller->Close(0);
    platform::DestroyWindow(parent);
}

// The host's tree owns the window: closing, stopping and releasing delete it once, and the manager
// forgets it when it goes (the sanitizer build catches a second delete).
TEST_F(LibraryTest, TheWindowIsDeletedOnceWhicheverWayItGoes) {
    // AppManager keeps a pointer to the open login window; closing, stopping and releasing must
    // each clear it.
    LoginController* controller = OpenWindow();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetLoginWindow(), AppManager().loginWindow());
    EXPECT_EQ(1, controller->Close(0));
    EXPECT_EQ(nullptr, AppManager().loginWindow());

    ASSERT_NE(WindowHandle::None, controller->Open("Log in", WindowHandle::None, 0, resources().c_str()));
    StopLibrary(); // destroys every host
    EXPECT_EQ(nullptr, AppManager().loginWindow());
    EXPECT_EQ(nullptr, controller->GetLoginWindow());
    // After StopLibrary has removed the window, Close on the controller still answers 1.
    EXPECT_EQ(1, controller->Close(0));

    ASSERT_EQ(1, StartLibrary());
    LoginController* released = CreateLoginController();
    ASSERT_NE(WindowHandle::None, released->Open("Log in", WindowHandle::None, 0, resources().c_str()));
    // Releasing a controller that has an open window removes the window and every host.
    released->Release();
    EXPECT_EQ(nullptr, AppManager().loginWindow());
    EXPECT_EQ(0u, HostCount());
}

// A skin without one of the widgets' images: the window is not made, nothing is left behind, and
// nothing later meets the missing widgets.
TEST_F(LibraryTest, AWidgetThatCannotBeMadeLeavesNoWindow) {
    ASSERT_EQ(1, StartLibrary());
    // For each widget image, the library is stopped, the old skin archive is removed and the skin
    // is rewritten without that image, then the library is started again. Stopping comes first
    // because the skin is loaded at start.
    for (const char* missing : {"busy", "cancel", "notice", "progress"}) {
        StopLibrary();
        std::filesystem::remove(resources() + "/skin/login.zip");
        WriteLoginSkin(resources(), work_.Path() + "/" + missing, {missing});
        ASSERT_EQ(1, StartLibrary());
        LoginController* controller = NewController();
        EXPECT_EQ(WindowHandle::None, controller->Open("Log in", WindowHandle::None, 0, resources().c_str()))
            << missing;
        EXPECT_EQ(0u, HostCount()) << missing;
        EXPECT_EQ(nullptr, AppManager().loginWindow()) << missing;
        // With no window made, later calls answer 0 instead of reaching the missing widgets.
        EXPECT_EQ(0, controller->Show(1));
        EXPECT_EQ(0, controller->SetBannerUrl(0, "http://127.0.0.1:1/"));
    }
}

TEST_F(LibraryTest, SmallExportsStoreWhatTheyAreGiven) {
    // The sink overrides each callback with an empty body; the test only checks that its address
    // is stored.
    struct Sink final : HostSink {
        void OnAccountText(const char*) override {}
        void OnAccountResult(std::int32_t, const char*) override {}
        void OnSecondPhaseResult(std::int32_t, std::int32_t, const char*) override {}
        void OnMachineString(const char*) override {}
    } sink;
    EXPECT_EQ(1, SetHostSink(&sink));
    EXPECT_EQ(&sink, Library().hostSink);
    // A null sink is accepted and stored as null, still answering 1.
    EXPECT_EQ(1, SetHostSink(nullptr));
    EXPECT_EQ(nullptr, Library().hostSink);
    EXPECT_EQ(1, SetHostFlag());
    EXPECT_EQ(1, Library().hostFlag);
}

// A resource folder whose skin folder would not fit the 260-byte path buffer: the skin is skipped
// (the window cannot be made) and the base folder stays the resource folder.
TEST_F(LibraryTest, ASkinFolderPathTooLongIsSkipped) {
    // Builds a folder path of exactly 256 bytes. For example, from a 20-byte start, 41-byte "d"
    // segments are added while more than 42 bytes remain (20, 61, 102, 143, 184, 225), then 30 'e'
    // and a slash fill the last 31 bytes.
    std::string folder = folders_.Path() + "/";
    while (256 - folder.size() > 42)
        folder += std::string(40, 'd') + "/";
    folder += std::string(256 - folder.size() - 1, 'e') + "/";
    ASSERT_EQ(256u, folder.size()); // base 256 bytes + "skin" = 260 bytes: no room for the terminator
    std::filesystem::create_directories(folder + "skin");
    WriteLoginSkin(folder, work_.Path() + "/long");
    ASSERT_EQ(1, StartLibrary());
    testing_support::LogCapture log;
    LoginController* controller = NewController();
    EXPECT_EQ(WindowHandle::None, controller->Open("Log in", WindowHandle::None, 0, folder.c_str()));
    // The skin is skipped, yet the base folder is still the given folder and the one-time
    // initialisation still ran once.
    EXPECT_EQ(folder, GetBaseDirectory());
    EXPECT_EQ(1, Library().oneTimeInitRuns);
    bool traced = false;
    // The captured log must hold the trace line saying the skin path does not fit 260 bytes.
    for (const std::string& line : log.Lines())
        traced = traced || line.find("does not fit 260 bytes") != std::string::npos;
    EXPECT_TRUE(traced);
}
