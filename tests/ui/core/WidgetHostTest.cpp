// The widget host on the headless screen: mouse and keyboard routing, roles, closing, loading and
// the frame thread. Messages are sent straight to the window so that each test decides the order.
#include "HostFixture.h"

#include "platform/headless/HeadlessScreen.h"
#include "platform/os/Module.h"
#include "platform/window/InputMethod.h"
#include "platform/window/LibraryResources.h"
#include "res/Canvas.h"
#include "ui/core/HostRegistry.h"

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace postern::testing {
namespace {

using namespace platform;

class Routing : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        a_ = ProbeWidget::Add(*host_, "A", &log_, 10, 10, 50, 50);
        b_ = ProbeWidget::Add(*host_, "B", &log_, 100, 10, 50, 50);
        ASSERT_TRUE(a_ && b_);
        log_.clear();
    }
    ProbeWidget* a_ = nullptr;
    ProbeWidget* b_ = nullptr;
};

TEST_F(Routing, FirstMoveEntersWithoutMovingThenMovesAndLeaves) {
    Send(WM_MOUSEMOVE, 20, 20);
    Send(WM_MOUSEMOVE, 21, 22);
    Send(WM_MOUSEMOVE, 110, 20);
    EXPECT_EQ(log_, (EventLog{"A enter", "A move 11,12", "A leave", "B enter"}));
}

TEST_F(Routing, HitTestingIsInclusiveOnEveryEdge) {
    struct Case {
        int x, y;
        Widget* want;
    } cases[] = {{10, 10, a_}, {60, 60, a_}, {60, 10, a_}, {61, 60, host_}, {60, 61, host_}, {9, 30, host_}};
    for (const Case& c : cases) {
        Send(WM_MOUSEMOVE, c.x, c.y);
        EXPECT_EQ(host_->hoverWidget(), c.want) << c.x << "," << c.y;
    }
}

TEST_F(Routing, TopVisibleEnabledSiblingTakesTheHit) {
    ProbeWidget* top = ProbeWidget::Add(*host_, "T", &log_, 10, 10, 50, 50);
    EXPECT_EQ(host_->HitTest({30, 30}), top);
    top->SetVisible(false);
    EXPECT_EQ(host_->HitTest({30, 30}), a_);
    top->SetVisible(true);
    top->SetEnabled(false);
    EXPECT_EQ(host_->HitTest({30, 30}), a_);
}

TEST_F(Routing, PressOnOneReleaseOnAnotherCancelsTheFirst) {
    Send(WM_LBUTTONDOWN, 20, 20);
    Send(WM_LBUTTONUP, 110, 20);
    EXPECT_EQ(Only(log_, "left"), (EventLog{"A left 1 10,10", "B left 0 10,10", "A left 4 0,0"}));
    EXPECT_EQ(host_->pressedWidget(MouseButton::Left), nullptr);

    log_.clear();
    Send(WM_RBUTTONDOWN, 20, 20);
    Send(WM_RBUTTONUP, 21, 21);
    EXPECT_EQ(Only(log_, "right"), (EventLog{"A right 1 10,10", "A right 0 11,11", "A right 2 11,11"}));
}

TEST_F(Routing, DraggingMovesTheWidgetAndGivesNoClick) {
    a_->SetDraggable(true);
    Send(WM_LBUTTONDOWN, 20, 20);
    host_->Tick(0);
    Send(WM_LBUTTONUP, 20, 20);
    EXPECT_EQ(Only(log_, "left"), (EventLog{"A left 1 10,10", "A left 0 10,10", "A left 2 10,10"}))
        << "a press without movement is a click";

    log_.clear();
    Send(WM_LBUTTONDOWN, 20, 20);
    Send(WM_MOUSEMOVE, 30, 25);
    host_->Tick(0);
    EXPECT_EQ(a_->GetAbsolutePosition(), (Point{20, 15}));
    EXPECT_TRUE(a_->IsDragging());
    Send(WM_LBUTTONUP, 30, 25);
    EXPECT_EQ(Only(log_, "left"), (EventLog{"A left 1 10,10", "A left 0 10,10"}));
    EXPECT_EQ(Only(log_, "dragend"), EventLog{"A dragend"});
}

TEST_F(Routing, OnlyOneNotchUpwardsCountsAsUp) {
    Point screen{20, 20};
    ClientToScreen(window_, &screen);
    struct Case {
        int delta;
        const char* want;
    } cases[] = {{120, "A wheel up"}, {240, "A wheel other"}, {-120, "A wheel other"}};
    for (const Case& c : cases) {
        log_.clear();
        SendMessage(window_, WM_MOUSEWHEEL, MakeWParam(0, c.delta), MakeLParam(screen.x, screen.y));
        EXPECT_EQ(Only(log_, "wheel"), EventLog{c.want}) << c.delta;
    }
}

TEST_F(Routing, PopupIsTriedFirstAndHiddenByAPressOutside) {
    ProbeWidget* popup = ProbeWidget::Add(*host_, "P", &log_, 200, 100, 50, 50);
    popup->SetRole(PopupRole);
    Send(WM_LBUTTONDOWN, 210, 110);
    Send(WM_LBUTTONUP, 210, 110);
    Send(WM_LBUTTONDOWN, 20, 20);
    EXPECT_EQ(Only(log_, "left 1"), (EventLog{"P left 1 10,10", "A left 1 10,10"}));
    EXPECT_FALSE(popup->IsVisible());
}

TEST_F(Routing, OverlayTakesTheMouseAndAnythingOutsideGoesToTheHost) {
    ProbeWidget* overlay = ProbeWidget::Add(*host_, "O", &log_, 200, 100, 50, 50);
    overlay->SetRole(OverlayRole);
    Send(WM_MOUSEMOVE, 20, 20);
    EXPECT_EQ(host_->hoverWidget(), host_);
    Send(WM_LBUTTONDOWN, 20, 20);
    EXPECT_EQ(Only(log_, "left"), EventLog{});
    EXPECT_FALSE(overlay->IsVisible());
    EXPECT_EQ(host_->pressedWidget(MouseButton::Left), host_);
}

TEST_F(Routing, ModalTakesTheMouseAndTheKeysOfAFocusOutsideIt) {
    ProbeWidget* modal = ProbeWidget::Add(*host_, "M", &log_, 200, 100, 80, 80);
    ProbeWidget* inner = ProbeWidget::Add(*modal, "F", &log_, 5, 5, 20, 20);
    modal->SetRole(ModalRole);
    Send(WM_LBUTTONDOWN, 20, 20);
    EXPECT_EQ(host_->pressedWidget(MouseButton::Left), host_) << "outside the modal widget: the host";
    Send(WM_LBUTTONUP, 20, 20);

    a_->SetRole(FocusRole);
    Key(WM_KEYDOWN, 'K');
    inner->SetRole(FocusRole);
    Key(WM_KEYDOWN, 'L');
    Key(WM_CHAR, 'l');
    modal->SetVisible(false);
    a_->SetRole(FocusRole);
    Key(WM_KEYUP, 'N');
    EXPECT_EQ(Only(log_, "key"), (EventLog{"M key 75 down", "F key 76 down", "A key 78 up"}));
    EXPECT_EQ(Only(log_, "char"), EventLog{"F char 108"});
}

TEST_F(Routing, AltF4AndAltEnterAreSwallowed) {
    a_->SetRole(FocusRole);
    Key(WM_SYSKEYDOWN, VK_F4);
    Key(WM_SYSKEYDOWN, VK_RETURN);
    Key(WM_SYSKEYDOWN, 'X');
    Key(WM_SYSKEYUP, 'X');
    EXPECT_EQ(Only(log_, "syskey"), (EventLog{"A syskey 88 down", "A syskey 88 up"}));
    EXPECT_TRUE(IsWindow(window_));
}

TEST_F(Routing, ADeletedWidgetLeavesNoReferenceInTheHost) {
    ProbeWidget* tip = ProbeWidget::Add(*host_, "T", &log_, 300, 200, 10, 10);
    tip->SetRole(TipRole);
    a_->SetTipSource(true);
    a_->SetRole(ModalRole);
    Send(WM_MOUSEMOVE, 20, 20);
    Send(WM_LBUTTONDOWN, 20, 20);
    a_->SetRole(FocusRole);
    ASSERT_EQ(host_->hoverWidget(), a_);
    ASSERT_EQ(host_->tipTarget(), a_);

    ASSERT_TRUE(a_->DeleteLater());
    EXPECT_EQ(host_->hoverWidget(), nullptr);
    EXPECT_EQ(host_->pressedWidget(MouseButton::Left), nullptr);
    EXPECT_EQ(host_->tipTarget(), nullptr);
    EXPECT_EQ(host_->RoleHolder(ModalRole), nullptr);
    EXPECT_EQ(host_->RoleHolder(FocusRole), nullptr);
    EXPECT_EQ(host_->RoleHolder(ActiveRole), host_);
    EXPECT_EQ(Only(log_, " tip "), (EventLog{"T tip A", "T tip none"}));

    // The input that follows finds nothing stale, before and after the deferred delete runs (a
    // frame with the pointer over the shown window).
    host_->ShowWindow(true);
    Point inside{110, 20};
    ClientToScreen(window_, &inside);
    SetCursorPos(inside.x, inside.y);
    Send(WM_LBUTTONUP, 20, 20);
    Key(WM_KEYDOWN, 'Q');
    host_->RunFrame();
    Send(WM_MOUSEMOVE, 110, 20);
    EXPECT_EQ(host_->hoverWidget(), b_);
}

TEST_F(HostTest, CloseAsksTheManagerAndNeverEndsTheHostLoop) {
    manager_.allowClose = false;
    SendMessage(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window_));
    manager_.allowClose = true;
    SendMessage(window_, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window_));
    Msg msg;
    EXPECT_FALSE(PeekMessage(&msg, WindowHandle::None, WM_QUIT, WM_QUIT, PM_REMOVE))
        << "the host program decides when its loop ends";
    EXPECT_TRUE(manager_.DestroyHost(window_)) << "the host outlives its window until destroyed";
}

// Ticks every frame and asks for the next one with a move that changes nothing, until it has seen
// `wanted` frames.
class Mover : public Widget {
public:
    bool OnFrame(float frameTime) override {
        if (++ticks < wanted)
            QueueMove(0, 0);
        return Widget::OnFrame(frameTime);
    }
    int ticks = 0;
    int wanted = 0;
};

// Frames come while something asks for them (an animation, input, a time a widget asked for), at 30
// a second when asked for 0; and the thread stops with the host.
TEST_F(HostTest, FramesComeForAnimationsInputAndTimesAskedFor) {
    auto owned = std::make_unique<Mover>();
    ASSERT_TRUE(owned->Create("mover", 4, 4, nullptr));
    owned->wanted = 6;
    auto* mover = static_cast<Mover*>(host_->AddChild(std::move(owned), 1, 1));
    ASSERT_NE(mover, nullptr);
    mover->SetTicking(true);
    ASSERT_TRUE(host_->RunHost(0xFF102030u, 0, 1));
    EXPECT_EQ(host_->framesPerSecond(), 30u);
    EXPECT_FALSE(host_->RunHost(0, 30, 1)) << "already running";

    ASSERT_TRUE(RunUntil([&] { return mover->ticks >= mover->wanted; }))
        << "an animation keeps the frames coming";
    EXPECT_GT(host_->canvas()->presentedBytes(), 0u);

    // Input for the window is followed by a frame, also when nothing else asks for one.
    uint32_t drawn = host_->framesDrawn();
    PostMessage(window_, WM_MOUSEMOVE, 0, MakeLParam(300, 200));
    ASSERT_TRUE(RunUntil([&] { return host_->framesDrawn() > drawn; })) << "no frame after input";

    // A frame asked for later comes then, from the host's timer.
    drawn = host_->framesDrawn();
    host_->RequestFrame(60);
    ASSERT_TRUE(RunUntil([&] { return host_->framesDrawn() > drawn; })) << "no frame at the time asked for";

    // A focus change sends the whole window with the next frame asked for.
    host_->canvas()->FocusChanged();
    drawn = host_->framesDrawn();
    host_->RequestFrame();
    ASSERT_TRUE(RunUntil([&] { return host_->framesDrawn() > drawn; }));
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadClientPixels(window_, pixels, &w, &h));
    EXPECT_EQ(pixels[static_cast<size_t>(h / 2) * w + w / 2] & 0xFFFFFFu, 0x102030u);
    EXPECT_TRUE(manager_.DestroyHost(window_));
    EXPECT_EQ(WindowManager::FindHost(window_), nullptr);
}

TEST_F(HostTest, RefusedContentDestroysTheWindow) {
    manager_.content = [](WidgetHost*) { return true; };
    WindowHandle second = manager_.CreateHostWindow("second", 50, 50, HostPopup, WindowHandle::None);
    WidgetHost* host = WindowManager::FindHost(second);
    ASSERT_NE(host, nullptr);
    struct Refusing : RecordingManager {
        bool OnFirstShow(WidgetHost*) override { return false; }
    } refusing;
    WindowHandle third = refusing.CreateHostWindow("third", 50, 50, HostPopup, WindowHandle::None);
    EXPECT_FALSE(WindowManager::FindHost(third)->RunHost(0, 30, 1));
    EXPECT_FALSE(IsWindow(third));
    EXPECT_TRUE(refusing.DestroyHost(third));
    EXPECT_TRUE(manager_.DestroyHost(second));

    // Content that cannot be built after a successful first show fails the run just the same: the
    // window must not stay behind, hidden and empty, as if it were running.
    RecordingManager noContent;
    noContent.content = [](WidgetHost*) { return false; };
    WindowHandle fourth = noContent.CreateHostWindow("fourth", 50, 50, HostPopup, WindowHandle::None);
    EXPECT_FALSE(WindowManager::FindHost(fourth)->RunHost(0, 30, 1));
    EXPECT_FALSE(IsWindow(fourth));
    EXPECT_TRUE(noContent.DestroyHost(fourth));
}

// A child that takes a role while it creates itself and then fails is deleted by its creator; the
// host must not keep it as the role's holder (closing the window would call into freed memory).
TEST_F(HostTest, AChildThatFailsToCreateLeavesNoRoleBehind) {
    struct Failing : Widget {
        bool OnInit(int, int) override {
            SetRole(MessageHookRole);
            SetRole(FocusRole);
            return false;
        }
    };
    auto child = std::make_unique<Failing>();
    ASSERT_TRUE(child->Create("failing", 10, 10, nullptr));
    EXPECT_EQ(nullptr, host_->AddChild(std::move(child), 0, 0));
    EXPECT_EQ(nullptr, host_->RoleHolder(MessageHookRole));
    EXPECT_EQ(nullptr, host_->RoleHolder(FocusRole));
    EXPECT_TRUE(manager_.DestroyHost(window_));
    window_ = WindowHandle::None;
}

class Loading : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        auto picture = PixelBuffer::Create(4, 4, 0xFF808080u);
        Picture("a.png", *picture);
        ASSERT_TRUE(Describe("<skin><image name=\"a\" file=\"a.png\"/><image name=\"b\" file=\"a.png\"/>"
                             "<image name=\"c\" file=\"a.png\"/><image name=\"d\" file=\"a.png\"/></skin>",
                             RegisterPending));
    }
};

TEST_F(Loading, ProgressRunsFromBeginThroughEachStepToEnd) {
    ASSERT_TRUE(manager_.RunHostWithLoading(window_, 1, 0, 30, 1));
    EXPECT_EQ(manager_.progress, (std::vector<std::string>{"0/0", "2/25", "2/50", "2/75", "2/100", "1/0"}));
    EXPECT_EQ(GetCatalogue()->PendingCount(), 0u);
    EXPECT_TRUE(host_->running());
}

TEST_F(Loading, AQuitTakenWhileLoadingIsPutBack) {
    PostQuitMessage(7);
    EXPECT_TRUE(manager_.RunHostWithLoading(window_, 1, 0, 30, 1));
    EXPECT_EQ(manager_.progress, std::vector<std::string>{"0/0"});
    Msg msg;
    ASSERT_TRUE(PeekMessage(&msg, WindowHandle::None, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(host_->running());
}

TEST(WindowManager, StartupAndShutdownBracketTheHosts) {
    RecordingManager manager;
    SupportConfig config{1, 0, 0, 0, "ui_core_tests", nullptr, nullptr};
    ASSERT_TRUE(manager.Startup(nullptr, &config));
    EXPECT_NE(GetCatalogue(), nullptr);
    WindowHandle window = manager.CreateHostWindow("", 40, 30, HostPopup, WindowHandle{12345});
    ASSERT_NE(window, WindowHandle::None);
    EXPECT_EQ(GetWindowText(window), WidgetHost::DefaultTitle);
    manager.Shutdown();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(WindowManager::FindHost(window), nullptr);
    PumpMessages();
}

// A widget whose going destroys another host, as a login window releasing its plug-ins' windows.
class DestroysHostWidget final : public Widget {
public:
    explicit DestroysHostWidget(WindowHandle other) : other_(other) {}
    ~DestroysHostWidget() override { WindowManager().DestroyHost(other_); }

private:
    WindowHandle other_;
};

TEST(WindowManager, ShutdownDestroysEachHostOnceWhenOneTakesOthersWithIt) {
    RecordingManager manager;
    SupportConfig config{1, 0, 0, 0, "ui_core_tests", nullptr, nullptr};
    ASSERT_TRUE(manager.Startup(nullptr, &config));
    WindowHandle first = manager.CreateHostWindow("first", 40, 30, HostPopup, WindowHandle::None);
    WindowHandle second = manager.CreateHostWindow("second", 40, 30, HostPopup, WindowHandle::None);
    ASSERT_NE(first, WindowHandle::None);
    ASSERT_NE(second, WindowHandle::None);
    // Whichever goes first takes the other with it.
    for (auto [host, other] : {std::pair{first, second}, std::pair{second, first}}) {
        auto widget = std::make_unique<DestroysHostWidget>(other);
        ASSERT_TRUE(widget->Create("destroyer", 1, 1, nullptr));
        ASSERT_NE(nullptr, WindowManager::FindHost(host)->AddChild(std::move(widget), 0, 0));
    }
    manager.Shutdown(); // a host deleted twice aborts here
    EXPECT_EQ(WindowManager::FindHost(first), nullptr);
    EXPECT_EQ(WindowManager::FindHost(second), nullptr);
    EXPECT_TRUE(HostRegistry::All().empty());
    PumpMessages();
}

// Opened for a host program's window, the window sits centred over it, pushed back inside the work
// area when the parent hangs off the screen; without a parent, or with one nobody sees, it is centred
// on the screen.
TEST(WindowManager, HostWindowIsCentredOnItsParentInsideTheWorkArea) {
    platform::headless::SetScreenSize(1024, 768);
    platform::headless::SetWorkArea(Rect{0, 0, 1024, 740});
    struct Case {
        Rect parent; // empty: no parent
        uint32_t parentStyle;
        Point want;
    } cases[] = {
        {Rect{100, 100, 700, 500}, WS_POPUP | WS_VISIBLE, Point{400 - 50, 300 - 40}},
        {Rect{}, 0, Point{(1024 - 100) / 2, (768 - 80) / 2}},
        {Rect{0, 0, 1, 1}, WS_POPUP, Point{(1024 - 100) / 2, (768 - 80) / 2}}, // hidden, as a launcher's
        {Rect{100, 100, 700, 500}, WS_POPUP | WS_VISIBLE | WS_MINIMIZE,
         Point{(1024 - 100) / 2, (768 - 80) / 2}},
        {Rect{900, 650, 1300, 900}, WS_POPUP | WS_VISIBLE, Point{1024 - 100, 740 - 80}}, // partly off
        {Rect{-300, -200, -10, -5}, WS_POPUP | WS_VISIBLE, Point{0, 0}},                 // wholly off
    };
    WindowClass parentClass;
    parentClass.proc = DefWindowProc;
    parentClass.className = "PlacementParent";
    RegisterClass(parentClass);
    for (const Case& c : cases) {
        WindowHandle parent = WindowHandle::None;
        if (!c.parent.IsEmpty())
            parent =
                CreateWindowEx(0, "PlacementParent", "parent", c.parentStyle, c.parent.left, c.parent.top,
                               c.parent.Width(), c.parent.Height(), WindowHandle::None, 0, nullptr, nullptr);
        RecordingManager manager;
        WindowHandle window = manager.CreateHostWindow("placed", 100, 80, HostPopup, parent);
        ASSERT_NE(window, WindowHandle::None);
        Rect r;
        ASSERT_TRUE(GetWindowRect(window, &r));
        EXPECT_EQ(c.want.x, r.left) << "parent at " << c.parent.left << "," << c.parent.top;
        EXPECT_EQ(c.want.y, r.top) << "parent at " << c.parent.left << "," << c.parent.top;
        EXPECT_TRUE(manager.DestroyHost(window));
        if (parent != WindowHandle::None)
            DestroyWindow(parent);
    }
    platform::headless::SetScreenSize(1024, 768);
    PumpMessages();
}

TEST(WindowManager, SetImeWindowPlacesTheCompositionWhileStarted) {
    RecordingManager manager;
    SupportConfig config{1, 0, 0, 0, "ui_core_tests", nullptr, nullptr};
    WindowHandle window = manager.CreateHostWindow("ime", 40, 30, HostPopup, WindowHandle::None);
    ASSERT_NE(window, WindowHandle::None);
    EXPECT_EQ(SetImeWindow(window, 5, 6, nullptr), 0) << "before Startup";

    ASSERT_TRUE(manager.Startup(nullptr, &config));
    LogFont font;
    font.height = -14;
    std::snprintf(font.faceName, sizeof font.faceName, "%s", "Sans");
    EXPECT_EQ(SetImeWindow(window, 7, 9, &font), 1);
    ImeContext context = ImmGetContext(window);
    CompositionForm form;
    ASSERT_TRUE(ImmGetCompositionWindow(context, &form));
    Point want{7, 9};
    ASSERT_TRUE(ClientToScreen(window, &want));
    EXPECT_EQ(form.style, CFS_RECT);
    EXPECT_EQ(form.currentPos.x, want.x);
    EXPECT_EQ(form.currentPos.y, want.y);
    LogFont stored;
    ASSERT_TRUE(ImmGetCompositionFontA(context, &stored));
    EXPECT_EQ(stored.height, -14);
    EXPECT_STREQ(stored.faceName, "Sans");

    // Without a font the composition keeps the one it has; a window without a context is no error.
    EXPECT_EQ(SetImeWindow(window, 1, 2, nullptr), 1);
    ASSERT_TRUE(ImmGetCompositionWindow(context, &form));
    EXPECT_EQ(form.currentPos.x, want.x - 6);
    EXPECT_TRUE(ImmGetCompositionFontA(context, &stored));
    ImmReleaseContext(window, context);
    EXPECT_EQ(SetImeWindow(WindowHandle{12345}, 1, 2, nullptr), 1);

    manager.Shutdown();
    WindowHandle later = manager.CreateHostWindow("ime", 40, 30, HostPopup, WindowHandle::None);
    EXPECT_EQ(SetImeWindow(later, 1, 2, nullptr), 0) << "after Shutdown";
    manager.DestroyHost(later);
    PumpMessages();
}

// The window class holds the icons, and the first host registers it: each case starts with no class.
TEST(WidgetHostIcons, TheLibraryIconStandsInForAMissingOne) {
    const uintptr_t library = static_cast<uintptr_t>(LoadIcon(ThisModule(), LibraryIconId));
    ASSERT_NE(library, 0u);
    const uintptr_t own = static_cast<uintptr_t>(LoadIcon(nullptr, IDI_APPLICATION));
    struct Case {
        uintptr_t large, small, wantLarge, wantSmall;
    } cases[] = {
        {0, 0, library, library}, {own, 0, own, library}, {0, own, library, own}, {own, own, own, own}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.large) + "/" + std::to_string(c.small));
        RecordingManager manager;
        manager.params = [&](WindowParams* params) {
            params->largeIcon = c.large;
            params->smallIcon = c.small;
        };
        UnregisterClass(WidgetHost::WindowClassName, nullptr);
        WindowHandle window = manager.CreateHostWindow("icons", 40, 30, HostPopup, WindowHandle::None);
        ASSERT_NE(window, WindowHandle::None);
        WindowClass windowClass;
        ASSERT_TRUE(GetClassInfo(nullptr, GetClassName(window), &windowClass));
        EXPECT_EQ(windowClass.icon, c.wantLarge);
        EXPECT_EQ(windowClass.smallIcon, c.wantSmall);
        manager.DestroyHost(window);
        PumpMessages();
    }
}

} // namespace
} // namespace postern::testing
