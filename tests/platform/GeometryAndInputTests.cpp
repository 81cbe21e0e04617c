/*
 * Drives the window layer on the headless screen. Tests on the WindowTest fixture create windows
 * with Make, inject mouse and keyboard input through the hl helpers, Pump the queue, and then
 * compare what the recording window procedure logged in Recorder. Most tests clear the recorder
 * after setup, so only the messages caused by the step under test are compared. Positions are
 * given in screen pixels, and the expected values follow from the frame sizes, creation order and
 * input applied in each test.
 */
#include "WindowTestSupport.h"

#include "platform/headless/HeadlessScreen.h"

#include <thread>

using namespace window_tests;
namespace hl = postern::platform::headless;

TEST_F(WindowTest, FramesClientAreasAndPointMapping) {
    // WS_CAPTION here gives a one-pixel border plus the caption height, and the expected child
    // position below adds these up.
    WindowHandle framed = Make(WS_POPUP | WS_CAPTION, 100, 50, 200, 150);
    Rect window, client;
    ASSERT_TRUE(GetWindowRect(framed, &window));
    ASSERT_TRUE(GetClientRect(framed, &client));
    // The window rect is exactly what was asked for, so the frame is taken out of the client area;
    // AdjustWindowRectEx with the same style maps the client size back to 200 x 150.
    EXPECT_EQ(window, (Rect{100, 50, 300, 200}));
    Rect adjusted{0, 0, client.right, client.bottom};
    AdjustWindowRectEx(&adjusted, WS_POPUP | WS_CAPTION, false, 0);
    EXPECT_EQ(adjusted.Width(), 200);
    EXPECT_EQ(adjusted.Height(), 150);

    WindowHandle child = Make(WS_CHILD | WS_BORDER, 10, 20, 30, 40, framed);
    Point p{0, 0};
    ClientToScreen(child, &p);
    // The child's client origin on the screen: parent left 100, parent border 1, child x 10 and
    // child border 1 give 112; vertically, the caption height also lies between the parent's
    // border and its client area.
    EXPECT_EQ(p, (Point{100 + 1 + 10 + 1, 50 + 1 + GetSystemMetrics(SM_CYCAPTION) + 20 + 1}));
    ScreenToClient(child, &p);
    EXPECT_EQ(p, (Point{0, 0}));
    Point q{5, 5};
    MapWindowPoints(child, framed, &q, 1);
    // Child client (5,5) in the parent's client: 5 + 1 border + 10 position = 16, and 5 + 1 + 20 =
    // 26.
    EXPECT_EQ(q, (Point{16, 26}));

    // Moving the parent moves the child on the screen, not within its parent.
    MoveWindow(framed, 0, 0, 200, 150, true);
    Rect childRect;
    GetWindowRect(child, &childRect);
    // After the parent moves to 0,0, the child's screen left is the parent's border 1 plus its
    // offset 10.
    EXPECT_EQ(childRect.left, 1 + 10);
}

TEST_F(WindowTest, SetWindowPosReportsChangesAndDefaultHandlingSendsSizeAndMove) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    // Pumping first keeps the messages from creation and showing out of the log.
    Pump();
    Recorder::Get().Clear();
    // Moving and resizing together yields one WM_WINDOWPOSCHANGED, whose default handling sends
    // WM_SIZE and then WM_MOVE, with the new 60 x 70 client size in the WM_SIZE lParam.
    SetWindowPos(w, HWND_TOP, 10, 10, 60, 70, SWP_NOZORDER);
    auto changed = Recorder::Get().Of(WM_WINDOWPOSCHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(Recorder::Get().Messages(w, {WM_SIZE, WM_MOVE}), (std::vector<unsigned>{WM_SIZE, WM_MOVE}));
    EXPECT_EQ(Recorder::Get().Of(WM_SIZE).back().lParam, MakeLParam(60, 70));
    Recorder::Get().Clear();
    SetWindowPos(w, HWND_TOP, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(Recorder::Get().Messages(w, {WM_SIZE, WM_MOVE}).empty()); // nothing changed
    // Hiding and showing are told through the flags, and showing invalidates the whole window.
    Recorder::Get().Clear();
    ShowWindow(w, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(w));
    ShowWindow(w, SW_SHOW);
    Rect update;
    EXPECT_TRUE(GetUpdateRect(w, &update));
    // A popup without a frame has a client area the size of the window, so the whole 60 x 70
    // becomes invalid.
    EXPECT_EQ(update, (Rect{0, 0, 60, 70}));
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    // The wParam of WM_SIZE tells a minimize apart from a restore.
    EXPECT_EQ(Recorder::Get().Of(WM_SIZE).back().wParam, SIZE_MINIMIZED);
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_EQ(Recorder::Get().Of(WM_SIZE).back().wParam, SIZE_RESTORED);
}

TEST_F(WindowTest, WindowFromPointFollowsZOrderVisibilityEnablingAndRegions) {
    WindowHandle back = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    WindowHandle front = Make(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100);
    // front was made last, so it is on top where the two overlap, from 50 to 100.
    EXPECT_EQ(WindowFromPoint({60, 60}), front);
    EXPECT_EQ(WindowFromPoint({10, 10}), back);
    EXPECT_EQ(WindowFromPoint({500, 500}), WindowHandle::None);
    SetWindowPos(front, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({60, 60}), back);
    // HWND_BOTTOM put front below back, so back is now the top window.
    EXPECT_EQ(GetTopWindow(WindowHandle::None), back);
    SetWindowPos(front, back, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); // behind back: unchanged
    EXPECT_EQ(WindowFromPoint({60, 60}), back);
    BringWindowToTop(front);
    EXPECT_EQ(WindowFromPoint({60, 60}), front);

    // A round-rectangle region cuts the corners: the window below shows through.
    Region round = CreateRoundRectRgn(0, 0, 100, 100, 40, 40);
    SetWindowRgn(front, &round, true);
    EXPECT_EQ(WindowFromPoint({51, 51}), back);
    EXPECT_EQ(WindowFromPoint({70, 70}), front);
    EXPECT_EQ(WindowFromPoint({100, 51}), front); // the straight edge is whole

    // The child covers screen 10 to 30 inside back. A disabled or hidden child is skipped and the
    // point falls to its parent; with back hidden too, nothing is found.
    WindowHandle child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, back);
    EXPECT_EQ(WindowFromPoint({15, 15}), child);
    EnableWindow(child, false);
    EXPECT_EQ(WindowFromPoint({15, 15}), back);
    EnableWindow(child, true);
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(WindowFromPoint({15, 15}), back);
    ShowWindow(back, SW_HIDE);
    EXPECT_EQ(WindowFromPoint({15, 15}), WindowHandle::None);
}

TEST_F(WindowTest, ClicksActivateFocusAndReachTheWindowUnderThePointer) {
    WindowHandle a = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    WindowHandle b = Make(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    Pump();
    // The window made last is the active one once the queue is pumped.
    EXPECT_EQ(GetActiveWindow(), b);
    Recorder::Get().Clear();
    // A click at (30,40) on a brings the cursor and move messages first, then activation and
    // focus, then the button messages, while b is told it lost activation and focus.
    hl::Click(30, 40);
    Pump();
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    std::vector<unsigned> expected{WM_SETCURSOR, WM_MOUSEMOVE,   WM_MOUSEACTIVATE, WM_ACTIVATE,
                                   WM_SETFOCUS,  WM_LBUTTONDOWN, WM_LBUTTONUP};
    EXPECT_EQ(Recorder::Get().Messages(a, {WM_SETCURSOR, WM_MOUSEMOVE, WM_MOUSEACTIVATE, WM_ACTIVATE,
                                           WM_SETFOCUS, WM_LBUTTONDOWN, WM_LBUTTONUP}),
              expected);
    EXPECT_EQ(Recorder::Get().Messages(b, {WM_ACTIVATE, WM_KILLFOCUS}),
              (std::vector<unsigned>{WM_ACTIVATE, WM_KILLFOCUS}));
    auto down = Recorder::Get().Of(WM_LBUTTONDOWN).front();
    // Client and screen coordinates agree because a sits unframed at 0,0; the down carries
    // MK_LBUTTON and the up no longer does.
    EXPECT_EQ(down.lParam, MakeLParam(30, 40));
    EXPECT_EQ(down.wParam & MK_LBUTTON, MK_LBUTTON);
    EXPECT_EQ(Recorder::Get().Of(WM_LBUTTONUP).front().wParam & MK_LBUTTON, 0u);
}

TEST_F(WindowTest, CaptureTakesTheMouseEvenOutsideTheWindow) {
    WindowHandle a = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    WindowHandle b = Make(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    Pump();
    SetCapture(a);
    Recorder::Get().Clear();
    // With capture on a, the pointer over b at (250,10) sends b nothing; the single move goes to a
    // in a's client coordinates, which equal screen coordinates at the origin.
    hl::MoveMouse(250, 10);
    hl::PressButton();
    Pump();
    EXPECT_TRUE(Recorder::Get().Messages(b, {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_SETCURSOR}).empty());
    auto moves = Recorder::Get().Of(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, a);
    EXPECT_EQ(moves[0].lParam, MakeLParam(250, 10));
    Recorder::Get().Clear();
    SetCapture(b);
    // Passing capture to b tells the old holder a through WM_CAPTURECHANGED.
    EXPECT_EQ(Recorder::Get().Of(WM_CAPTURECHANGED).front().hwnd, a);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), WindowHandle::None);
    hl::MoveMouse(-20, 10); // left of a: negative client coordinates once captured again
    SetCapture(a);
    hl::ReleaseButton();
    Pump();
    // GetXParam recovers the sign of -20 from the packed lParam.
    EXPECT_EQ(Recorder::Get().Of(WM_LBUTTONUP).back().lParam, MakeLParam(-20, 10));
    EXPECT_EQ(GetXParam(Recorder::Get().Of(WM_LBUTTONUP).back().lParam), -20);
}

TEST_F(WindowTest, ClicksInAChildNotifyItsAncestorsFirst) {
    WindowHandle top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    WindowHandle child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
    WindowHandle grandchild = Make(WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, child);
    Pump();
    Recorder::Get().Clear();
    // The point (20,20) lies in the grandchild, which spans screen 15 to 35. WM_PARENTNOTIFY
    // reaches the nearest ancestor first, then top, before the grandchild gets its button.
    // notice[1] is top's notice, with the message in the low word and the point in top's client
    // coordinates; the grandchild itself sees (20-15, 20-15) = (5,5).
    hl::Click(20, 20, MouseButton::Right);
    Pump();
    std::vector<WindowHandle> order;
    for (const Logged& l : Recorder::Get().Log())
        if (l.message == WM_PARENTNOTIFY || l.message == WM_RBUTTONDOWN)
            order.push_back(l.hwnd);
    EXPECT_EQ(order, (std::vector<WindowHandle>{child, top, grandchild}));
    auto notice = Recorder::Get().Of(WM_PARENTNOTIFY);
    EXPECT_EQ(LoWord(notice[1].wParam), WM_RBUTTONDOWN);
    EXPECT_EQ(notice[1].lParam, MakeLParam(20, 20));
    EXPECT_EQ(Recorder::Get().Of(WM_RBUTTONDOWN).front().lParam, MakeLParam(5, 5));
}

// The plain window gets two downs. On DoubleClickClass three clicks give a down, a double click,
// then a down, so the third click starts a new pair.
TEST_F(WindowTest, DoubleClicksOnlyForClassesThatAskForThem) {
    WindowHandle plain = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    WindowHandle dbl = Make(WS_POPUP | WS_VISIBLE, 100, 0, 50, 50, WindowHandle::None, DoubleClickClass);
    Pump();
    Recorder::Get().Clear();
    hl::Click(10, 10);
    hl::Click(10, 10);
    hl::Click(110, 10);
    hl::Click(110, 10);
    hl::Click(110, 10);
    Pump();
    EXPECT_EQ(Recorder::Get().Messages(plain, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<unsigned>{WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
    EXPECT_EQ(Recorder::Get().Messages(dbl, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<unsigned>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

TEST_F(WindowTest, KeysGoToTheFocusAndTranslateIntoCharacters) {
    WindowHandle a = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    WindowHandle b = Make(WS_POPUP | WS_VISIBLE, 100, 0, 50, 50);
    WindowHandle edit = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a);
    Pump();
    SetFocus(edit);
    Pump();
    Recorder::Get().Clear();
    // 'A' unshifted gives 'a', Shift with '2' gives '@', Return gives '\r' and Control with 'C'
    // gives 3; every character goes to the focused child and nothing reaches b.
    hl::PressKey('A');
    InputKey(VK_SHIFT, true);
    hl::PressKey('2');
    InputKey(VK_SHIFT, false);
    hl::PressKey(VK_RETURN);
    InputKey(VK_CONTROL, true);
    hl::PressKey('C');
    InputKey(VK_CONTROL, false);
    Pump();
    std::vector<WParam> chars;
    for (const Logged& l : Recorder::Get().Of(WM_CHAR)) {
        EXPECT_EQ(l.hwnd, edit);
        chars.push_back(l.wParam);
    }
    EXPECT_EQ(chars, (std::vector<WParam>{'a', '@', '\r', 3}));
    EXPECT_TRUE(Recorder::Get().Messages(b).empty());
    // The character follows its key-down, before the key-up.
    EXPECT_EQ(Recorder::Get().Messages(edit, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}).size() >= 3, true);
    auto seq = Recorder::Get().Messages(edit, {WM_KEYDOWN, WM_CHAR, WM_KEYUP});
    EXPECT_EQ(std::vector<unsigned>(seq.begin(), seq.begin() + 3),
              (std::vector<unsigned>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));

    // Alt turns keys into system keys; key state is visible to the procedure.
    Recorder::Get().Clear();
    InputKey(VK_MENU, true);
    // GetAsyncKeyState follows input at once, but GetKeyState changes only as key messages are
    // taken from the queue, here by PeekMessage with PM_REMOVE; once the Alt-up has been
    // processed, it reads up again.
    EXPECT_LT(GetAsyncKeyState(VK_MENU), 0);
    EXPECT_GE(GetKeyState(VK_MENU), 0); // not down before the key message has been taken
    hl::PressKey(VK_F4);
    InputKey(VK_MENU, false);
    EXPECT_EQ(GetAsyncKeyState(VK_MENU), 0);
    Msg first;
    ASSERT_TRUE(PeekMessage(&first, WindowHandle::None, 0, 0, PM_REMOVE));
    EXPECT_LT(GetKeyState(VK_MENU), 0);
    DispatchMessage(first);
    Pump();
    EXPECT_GE(GetKeyState(VK_MENU), 0);
    auto sys = Recorder::Get().Of(WM_SYSKEYDOWN);
    // The two system key-downs are Alt itself and F4; bit 29 of lParam is the context flag set
    // while Alt is held.
    ASSERT_EQ(sys.size(), 2u);
    EXPECT_EQ(sys[1].wParam, VK_F4);
    EXPECT_NE(sys[1].lParam & (1 << 29), 0);
}

TEST_F(WindowTest, WheelGoesToTheFocusWithScreenCoordinates) {
    WindowHandle a = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    WindowHandle b = Make(WS_POPUP | WS_VISIBLE, 100, 0, 50, 50);
    Pump();
    SetFocus(a);
    hl::MoveMouse(120, 20);
    Recorder::Get().Clear();
    // The wheel goes to the focus a even with the pointer over b; lParam holds screen coordinates
    // (120,20), and the signed delta sits in the high word of wParam.
    hl::Wheel(-WHEEL_DELTA);
    Pump();
    auto wheel = Recorder::Get().Of(WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].hwnd, a);
    EXPECT_EQ(static_cast<int16_t>(HiWord(wheel[0].wParam)), -WHEEL_DELTA);
    EXPECT_EQ(wheel[0].lParam, MakeLParam(120, 20));
    (void)b;
}

TEST_F(WindowTest, DisabledWindowsGetNoMouseInputAndLoseTheFocus) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    Pump();
    SetFocus(w);
    // Disabling the focused window clears the focus, and a click on it then delivers no mouse
    // messages.
    EnableWindow(w, false);
    EXPECT_EQ(GetFocus(), WindowHandle::None);
    Recorder::Get().Clear();
    hl::Click(10, 10);
    Pump();
    EXPECT_TRUE(Recorder::Get().Messages(w, {WM_LBUTTONDOWN, WM_MOUSEMOVE}).empty());
}

TEST_F(WindowTest, TrackMouseEventReportsLeaveOnceAndHoverAfterRest) {
    WindowHandle a = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    Make(WS_POPUP | WS_VISIBLE, 100, 0, 50, 50);
    Pump();
    hl::MoveMouse(10, 10);
    Pump();
    // Tracks leave and hover on a, with a hover time of 15 ms; a TME_QUERY request gets back the
    // flags now being tracked.
    TrackMouseEventInfo track{TME_LEAVE | TME_HOVER, a, 15};
    ASSERT_TRUE(TrackMouseEvent(&track));
    TrackMouseEventInfo query{TME_QUERY, a};
    TrackMouseEvent(&query);
    EXPECT_EQ(query.flags, TME_LEAVE | TME_HOVER);
    Recorder::Get().Clear();
    // Resting: the hover comes after its time.
    Msg msg;
    // Polls up to 100 times with 20 ms waits, pumping only when WaitMessage reports something, so
    // the hover has about two seconds to arrive.
    for (int i = 0; i < 100 && Recorder::Get().Of(WM_MOUSEHOVER).empty(); ++i) {
        if (WaitMessage(20))
            Pump();
    }
    ASSERT_EQ(Recorder::Get().Of(WM_MOUSEHOVER).size(), 1u);
    EXPECT_EQ(Recorder::Get().Of(WM_MOUSEHOVER)[0].lParam, MakeLParam(10, 10));
    // Out, back in and out again give a single leave: tracking ends at the first leave and is not
    // renewed by coming back.
    hl::MoveMouse(120, 10);
    hl::MoveMouse(10, 10);
    hl::MoveMouse(130, 10);
    Pump();
    EXPECT_EQ(Recorder::Get().Messages(a, {WM_MOUSELEAVE}).size(), 1u);
    // Asking while outside answers at once.
    Recorder::Get().Clear();
    // The pointer is at (130,10), outside a, so the new leave request is answered at once.
    ASSERT_TRUE(TrackMouseEvent(&track));
    Pump();
    EXPECT_EQ(Recorder::Get().Messages(a, {WM_MOUSELEAVE}).size(), 1u);
    (void)msg;
}

TEST_F(WindowTest, CaptionDragMovesTheWindowUntilRelease) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 100, 100, 80, 60);
    Pump();
    hl::MoveMouse(120, 110);
    hl::PressButton();
    Pump();
    // What a skinned window does to start a drag: release the capture and post a caption press.
    ReleaseCapture();
    // Default handling of the caption press starts a move that follows the pointer: going from
    // (120,110) to (150,130) shifts it by (30,20), so the top-left corner moves from 100,100 to
    // 130,120.
    PostMessage(w, WM_NCLBUTTONDOWN, HTCAPTION, MakeLParam(120, 110));
    Pump();
    hl::MoveMouse(150, 130);
    Pump();
    Rect r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (Rect{130, 120, 210, 180}));
    hl::ReleaseButton();
    // After the release, further moves leave the window where it is.
    hl::MoveMouse(300, 300);
    Pump();
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 130);
}

TEST_F(WindowTest, ClassCursorIsSetInTheClientAreaUnlessTheParentDecides) {
    WindowClass wc;
    wc.proc = RecordingProc;
    wc.className = "PosternTestHand";
    // The class's hand cursor replaces the arrow set below once the pointer enters the client
    // area, and the headless screen shows the same cursor; an unknown id such as 12345 loads no
    // cursor.
    wc.cursor = LoadCursor(nullptr, IDC_HAND);
    RegisterClass(wc);
    Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, WindowHandle::None, "PosternTestHand");
    Pump();
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    hl::MoveMouse(10, 10);
    Pump();
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));
    EXPECT_EQ(hl::CurrentCursor(), LoadCursor(nullptr, IDC_HAND));
    EXPECT_EQ(LoadCursor(nullptr, 12345), CursorHandle::None);
}

TEST_F(WindowTest, ScreenMetricsAndWorkAreaFollowTheVirtualScreen) {
    // The default virtual screen is 1024 x 768; the test sets it back at the end so later tests
    // see the default size.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    hl::SetScreenSize(800, 600);
    hl::SetWorkArea(Rect{0, 0, 800, 560});
    Rect work;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work, (Rect{0, 0, 800, 560}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(hl::CaptureScreen().width, 800);
    hl::SetScreenSize(1024, 768);
}
