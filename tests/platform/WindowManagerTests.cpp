// The window manager's rules the GUI relies on: activation and focus, z-order by owner, what happens
// when the active window goes away, disabled windows, painting after show, lock keys, system-made
// messages, input-method contexts, and the library's own resources.
#include "WindowTestSupport.h"

#include "platform/headless/HeadlessScreen.h"
#include "platform/os/Module.h"
#include "platform/text/CodePage.h"
#include "platform/window/InputMethod.h"
#include "platform/window/LibraryResources.h"

namespace {

using namespace window_tests;
namespace hl = postern::platform::headless;

constexpr uint32_t Popup = WS_POPUP;

// Adds to WindowTest a hook that answers WM_ACTIVATE itself and a reader of the top-level z-order.
class WindowManagerTest : public WindowTest {
protected:
    // Procedures of the GUI answer WM_ACTIVATE themselves (the widget host answers 0).
    void AnswerActivateWithZero() {
        // Sets r to 0 but claims only WM_ACTIVATE. Every other message goes on to the recording
        // procedure.
        Recorder::Get().hook = [](WindowHandle, unsigned m, WParam, LParam, LResult& r) {
            r = 0;
            return m == WM_ACTIVATE;
        };
    }
    // The top-level windows from the front, limited to the ones given.
    static std::vector<WindowHandle> Order(std::vector<WindowHandle> of) {
        // Walks the top-level windows from the front with GW_HWNDNEXT and keeps only the ones
        // named, so any other top-level windows do not disturb the order.
        std::vector<WindowHandle> out;
        for (WindowHandle h = GetTopWindow(WindowHandle::None); h != WindowHandle::None;
             h = GetWindow(h, GW_HWNDNEXT))
            if (std::find(of.begin(), of.end(), h) != of.end())
                out.push_back(h);
        return out;
    }
};

TEST_F(WindowManagerTest, ActivationMovesTheFocusInWhateverTheProcedureAnswers) {
    AnswerActivateWithZero();
    WindowHandle login = Make(Popup, 100, 100, 300, 200);
    WindowHandle edit = Make(WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, login);
    // The balloon's text window: made visible, then hidden again.
    WindowHandle text = Make(Popup | WS_VISIBLE, 0, 0, 50, 20, login);
    // The newest visible popup is active and has the focus.
    ASSERT_EQ(text, GetFocus());
    // Hiding the focused text window and then showing login must give login both activation and
    // focus, even though its WM_ACTIVATE answer of 0 sets no focus itself.
    ShowWindow(text, SW_HIDE);
    ShowWindow(login, SW_SHOW);
    EXPECT_EQ(login, GetActiveWindow());
    EXPECT_EQ(login, GetFocus());
    Pump();
    Recorder::Get().Clear();
    // The key press then reaches login as key-down, char and key-up, and the hidden text window
    // gets none of these.
    hl::PressKey('P');
    Pump();
    EXPECT_EQ((std::vector<unsigned>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}),
              Recorder::Get().Messages(login, {WM_KEYDOWN, WM_SYSKEYDOWN, WM_CHAR, WM_KEYUP, WM_SYSKEYUP}));
    EXPECT_TRUE(Recorder::Get().Messages(text, {WM_KEYDOWN, WM_CHAR}).empty());

    // A focus already inside the window stays where it is.
    SetFocus(edit);
    // Creating a visible popup activates it and takes the focus away from edit.
    WindowHandle other = Make(Popup | WS_VISIBLE, 500, 500, 50, 50);
    EXPECT_EQ(other, GetFocus());
    // Activating login again puts the focus on login itself.
    SetActiveWindow(login);
    EXPECT_EQ(login, GetFocus());
    SetFocus(edit);
    // Hiding and then showing other with SetWindowPos, without SWP_NOACTIVATE, activates it again
    // and moves the focus to it from edit.
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    EXPECT_EQ(other, GetFocus());
}

TEST_F(WindowManagerTest, OwnedWindowsStayAboveTheirOwners) {
    WindowHandle login = Make(Popup | WS_VISIBLE, 100, 100, 300, 200);
    // balloon is owned by login and made with WS_EX_NOACTIVATE. plugin starts hidden but still has
    // a place in the z-order.
    WindowHandle balloon =
        Make(Popup | WS_VISIBLE, 150, 150, 80, 40, login, RecordingClass, WS_EX_NOACTIVATE);
    WindowHandle plugin = Make(Popup, 120, 120, 100, 100);
    WindowHandle other = Make(Popup | WS_VISIBLE, 110, 110, 40, 40);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<WindowHandle> front;
    };
    // Each step acts, then compares the front-to-back order of the four windows with the list it
    // gives.
    Step steps[] = {
        {"activating raises the owner, and the owned window with it",
         [&] { SetActiveWindow(login); },
         {balloon, login, other, plugin}},
        {"raising the owner with SetWindowPos",
         [&] {
             SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
             SetWindowPos(login, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
         },
         {balloon, login, other, plugin}},
        {"showing raises", [&] { ShowWindow(plugin, SW_SHOW); }, {plugin, balloon, login, other}},
        {"the owner to the bottom leaves the owned window above it",
         [&] { SetWindowPos(login, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
         {plugin, balloon, other, login}},
    };
    // Turns handles into names so that a failed comparison shows readable orders.
    auto Names = [&](const std::vector<WindowHandle>& order) {
        std::string names;
        for (WindowHandle h : order)
            names += h == login ? "login " : h == balloon ? "balloon " : h == plugin ? "plugin " : "other ";
        return names;
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(Names(step.front), Names(Order({login, balloon, plugin, other}))) << step.what;
    }
    // What the screen shows: the balloon's pixels, not the login window's.
    SetActiveWindow(login);
    std::vector<uint32_t> red(80 * 40, 0xFFFF0000);
    PresentPixels(GetDC(balloon), 0, 0, PixelView{red.data(), 80, 40, 80}, 0, 0, 80, 40);
    std::vector<uint32_t> blue(300 * 200, 0xFF0000FF);
    PresentPixels(GetDC(login), 0, 0, PixelView{blue.data(), 300, 200, 300}, 0, 0, 300, 200);
    // balloon covers 150,150 to 230,190 on top of login at 100,100. Point 160,160 lies in both,
    // and it must show balloon's red even though login was presented after it.
    EXPECT_EQ(0xFFFF0000u, hl::CaptureScreen().At(160, 160));

    // A child shown keeps its place among its siblings.
    WindowHandle first = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, login);
    // second is made hidden and shown afterwards. Showing it must not move it to the top of
    // login's children, so first stays the top child.
    WindowHandle second = Make(WS_CHILD, 0, 0, 10, 10, login);
    ShowWindow(second, SW_SHOW);
    EXPECT_EQ(first, GetWindow(login, GW_CHILD));

    // Owned windows of a topmost window are topmost.
    SetWindowPos(login, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(GetWindowLongPtr(balloon, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ((std::vector<WindowHandle>{balloon, login, plugin}), Order({login, balloon, plugin}));
}

TEST_F(WindowManagerTest, TheActiveWindowGoingAwayActivatesAnother) {
    AnswerActivateWithZero();
    WindowHandle back = Make(Popup | WS_VISIBLE, 0, 0, 50, 50);
    WindowHandle host = Make(Popup | WS_VISIBLE, 100, 100, 300, 200);
    // dialog is owned by host and, being made last, is the active window.
    WindowHandle dialog = Make(Popup | WS_VISIBLE, 150, 150, 80, 40, host);
    ASSERT_EQ(dialog, GetActiveWindow());

    ShowWindow(dialog, SW_HIDE); // the owner comes first
    EXPECT_EQ(host, GetActiveWindow());
    EXPECT_EQ(host, GetFocus());
    ShowWindow(dialog, SW_SHOW);
    // Destroying the dialog after showing it again must give the same result as hiding it.
    DestroyWindow(dialog);
    EXPECT_EQ(host, GetActiveWindow());
    EXPECT_EQ(host, GetFocus());

    ShowWindow(host, SW_HIDE); // then the frontmost that can be active
    EXPECT_EQ(back, GetActiveWindow());
    EXPECT_EQ(back, GetFocus());
    // From here keys go to back only. host is hidden and must get none.
    Pump();
    Recorder::Get().Clear();
    hl::PressKey('X');
    Pump();
    EXPECT_TRUE(Recorder::Get().Messages(host, {WM_KEYDOWN, WM_SYSKEYDOWN}).empty());
    EXPECT_EQ((std::vector<unsigned>{WM_KEYDOWN}),
              Recorder::Get().Messages(back, {WM_KEYDOWN, WM_SYSKEYDOWN}));

    // Minimising hides the owned windows until the owner is restored.
    ShowWindow(host, SW_SHOW);
    // tip is owned by host and never activated. SetActiveWindow(host) is needed so that host is
    // the active window when it is minimised.
    WindowHandle tip = Make(Popup | WS_VISIBLE, 150, 150, 80, 40, host, RecordingClass, WS_EX_NOACTIVATE);
    SetActiveWindow(host);
    // Minimising the active host hides tip and activates back. Restoring host shows tip again and
    // activates host.
    ShowWindow(host, SW_MINIMIZE);
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_EQ(back, GetActiveWindow());
    ShowWindow(host, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(host, GetActiveWindow());

    // The last window going away leaves nothing active and no focus.
    DestroyWindow(back);
    DestroyWindow(host);
    EXPECT_EQ(WindowHandle::None, GetActiveWindow());
    EXPECT_EQ(WindowHandle::None, GetFocus());
}

TEST_F(WindowManagerTest, ADisabledWindowAndItsChildrenTakeNoInput) {
    WindowHandle login = Make(Popup | WS_VISIBLE, 100, 100, 300, 200);
    WindowHandle edit = Make(WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, login);
    WindowHandle plugin = Make(Popup | WS_VISIBLE, 500, 500, 100, 100);
    ASSERT_EQ(plugin, GetActiveWindow());
    // Once login is disabled, activating it or focusing its child answers None, and plugin stays
    // active and focused.
    EnableWindow(login, false);
    EXPECT_EQ(WindowHandle::None, SetActiveWindow(login));
    EXPECT_EQ(plugin, GetActiveWindow());
    EXPECT_EQ(WindowHandle::None, SetFocus(edit));
    EXPECT_EQ(plugin, GetFocus());
    Pump();
    Recorder::Get().Clear();
    // 115,115 is inside edit (login at 100,100 plus edit's 10,10). While login is disabled,
    // neither edit nor login may receive any message.
    hl::Click(115, 115); // on the edit
    Pump();
    EXPECT_TRUE(Recorder::Get().Messages(edit).empty());
    EXPECT_TRUE(Recorder::Get().Messages(login).empty());
    EXPECT_EQ(plugin, GetActiveWindow());
    // Once login is enabled, the same click activates login and delivers the button messages to
    // edit. The log was not cleared, which works because the first click left edit nothing.
    EnableWindow(login, true);
    hl::Click(115, 115);
    Pump();
    EXPECT_EQ(login, GetActiveWindow());
    EXPECT_EQ((std::vector<unsigned>{WM_LBUTTONDOWN, WM_LBUTTONUP}),
              Recorder::Get().Messages(edit, {WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(WindowManagerTest, ShowingPaintsEveryVisibleDescendantAndHiddenInvalidationsAreKept) {
    // host is made hidden with two visible descendants and one hidden child. Showing host must
    // paint each visible descendant exactly once and skip the hidden child.
    WindowHandle host = Make(Popup, 0, 0, 300, 200);
    WindowHandle combo = Make(WS_CHILD | WS_VISIBLE, 10, 10, 200, 30, host);
    WindowHandle comboEdit = Make(WS_CHILD | WS_VISIBLE, 4, 5, 170, 14, combo);
    WindowHandle hiddenChild = Make(WS_CHILD, 10, 50, 20, 20, host);
    // Draining the queue before clearing keeps messages left from creation out of the log.
    Pump();
    Recorder::Get().Clear();
    ShowWindow(host, SW_SHOW);
    Pump();
    for (WindowHandle w : {host, combo, comboEdit})
        EXPECT_EQ((std::vector<unsigned>{WM_PAINT}), Recorder::Get().Messages(w, {WM_PAINT}));
    EXPECT_TRUE(Recorder::Get().Messages(hiddenChild, {WM_PAINT}).empty());

    // An invalidation made while the child is hidden stays pending. Showing the child with
    // SW_SHOWNA then gives exactly one WM_PAINT.
    Rect part{1, 1, 5, 5};
    InvalidateRect(hiddenChild, &part, false);
    Rect pending;
    EXPECT_TRUE(GetUpdateRect(hiddenChild, &pending));
    Recorder::Get().Clear();
    ShowWindow(hiddenChild, SW_SHOWNA);
    Pump();
    EXPECT_EQ((std::vector<unsigned>{WM_PAINT}), Recorder::Get().Messages(hiddenChild, {WM_PAINT}));
}

TEST_F(WindowManagerTest, LockKeysFollowTheDisplayWithoutKeyMessages) {
    uint8_t atFocus = 0, atKeyDown = 0;
    // Samples the caps lock entry of the keyboard state when focus arrives and when a caps lock
    // key-down arrives. Bit 7 (0x80) is the down bit and bit 0 (0x01) the toggle bit.
    Recorder::Get().hook = [&](WindowHandle, unsigned m, WParam wp, LParam, LResult&) {
        uint8_t keys[256];
        GetKeyboardState(keys);
        if (m == WM_SETFOCUS)
            atFocus = keys[VK_CAPITAL];
        if (m == WM_KEYDOWN && wp == VK_CAPITAL)
            atKeyDown = keys[VK_CAPITAL];
        return false;
    };
    WindowHandle other = Make(Popup | WS_VISIBLE, 500, 500, 50, 50);
    WindowHandle login = Make(Popup | WS_VISIBLE, 0, 0, 300, 200);
    // This first press turns caps lock on while login, made last, has the keyboard.
    hl::PressKey(VK_CAPITAL); // on, seen by this program
    Pump();
    SetActiveWindow(other);
    // Turned off while another program had the keyboard, then pressed here: on again, exactly 0x81.
    EXPECT_TRUE(InputLockKeyState(VK_CAPITAL, false));
    // The toggle set through InputLockKeyState shows in GetKeyState at once.
    EXPECT_EQ(0, GetKeyState(VK_CAPITAL) & 1);
    SetActiveWindow(login);
    InputKey(VK_CAPITAL, true);
    Pump();
    // 0x81 is the down bit 0x80 plus the toggle bit 0x01: the press turned caps lock from off back
    // on.
    EXPECT_EQ(0x81, atKeyDown);
    InputKey(VK_CAPITAL, false);
    Pump();
    // Turned off and on again elsewhere: focus gain sees exactly 0x01.
    SetActiveWindow(other);
    InputLockKeyState(VK_CAPITAL, false);
    InputLockKeyState(VK_CAPITAL, true);
    SetActiveWindow(login);
    EXPECT_EQ(0x01, atFocus);
    // Only lock keys can be set this way, so 'A' is refused.
    EXPECT_FALSE(InputLockKeyState('A', true));
    // Leaves caps lock off when the test ends.
    InputLockKeyState(VK_CAPITAL, false);
}

TEST_F(WindowManagerTest, SizeChangesMadeByTheSystemAreToldFromMessagesOfPrograms) {
    std::vector<std::pair<WParam, bool>> sizes;
    // Records each WM_SIZE with its wParam and with whether InWindowSystemMessage was true while
    // it was handled.
    Recorder::Get().hook = [&](WindowHandle, unsigned m, WParam wp, LParam, LResult&) {
        if (m == WM_SIZE)
            sizes.emplace_back(wp, InWindowSystemMessage());
        return false;
    };
    WindowHandle host = Make(Popup | WS_VISIBLE, 0, 0, 300, 200);
    sizes.clear();
    // Resizing, minimising and restoring are done by the window system and must report true. The
    // sent and posted WM_SIZE come from the program and must report false. Once pumping ends,
    // nothing is being handled, so the flag is false.
    SetWindowPos(host, HWND_TOP, 0, 0, 320, 220, SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(host, SW_MINIMIZE);
    ShowWindow(host, SW_RESTORE);
    SendMessage(host, WM_SIZE, 3, 0);
    PostMessage(host, WM_SIZE, 4, 0);
    Pump();
    EXPECT_EQ(
        (std::vector<std::pair<WParam, bool>>{
            {SIZE_RESTORED, true}, {SIZE_MINIMIZED, true}, {SIZE_RESTORED, true}, {3, false}, {4, false}}),
        sizes);
    EXPECT_FALSE(InWindowSystemMessage());
}

TEST_F(WindowManagerTest, CommittedDoubleByteTextArrivesAsOneImeCharPerCharacter) {
    // Code page 936 is made active for the double-byte text, and the previous page is restored at
    // the end.
    unsigned previous = GetACP();
    ASSERT_TRUE(SetActiveCodePage(936));
    WindowHandle edit = Make(Popup | WS_VISIBLE, 0, 0, 100, 20);
    SetFocus(edit);
    Pump();
    Recorder::Get().Clear();
    hl::TypeText("a\xD6\xD0\xCE\xC4z"); // "a", two CP936 characters, "z"
    Pump();
    // Keeps only WM_CHAR and WM_IME_CHAR sent to edit, in the order they arrived.
    std::vector<std::pair<unsigned, WParam>> got;
    for (const Logged& l : Recorder::Get().Log())
        if (l.hwnd == edit && (l.message == WM_CHAR || l.message == WM_IME_CHAR))
            got.emplace_back(l.message, l.wParam);
    // A procedure that leaves WM_IME_CHAR to DefWindowProc gets the character's two bytes as WM_CHAR.
    EXPECT_EQ((std::vector<std::pair<unsigned, WParam>>{{WM_CHAR, 'a'},
                                                        {WM_IME_CHAR, 0xD6D0},
                                                        {WM_CHAR, 0xD6},
                                                        {WM_CHAR, 0xD0},
                                                        {WM_IME_CHAR, 0xCEC4},
                                                        {WM_CHAR, 0xCE},
                                                        {WM_CHAR, 0xC4},
                                                        {WM_CHAR, 'z'}}),
              got);
    SetActiveCodePage(previous);
}

TEST_F(WindowManagerTest, InputMethodContextsBelongToTopLevelWindows) {
    WindowHandle host = Make(Popup | WS_VISIBLE, 100, 50, 300, 200);
    WindowHandle child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, host);
    WindowHandle other = Make(Popup | WS_VISIBLE, 0, 0, 10, 10);
    // The child's context is host's, and other has its own. Open status is kept per context, so
    // closing host's context leaves other's open.
    ImeContext context = ImmGetContext(child);
    ASSERT_NE(ImeContext::None, context);
    EXPECT_EQ(context, ImmGetContext(host));
    EXPECT_NE(context, ImmGetContext(other));
    EXPECT_TRUE(ImmGetOpenStatus(context)) << "open until a program closes it";
    EXPECT_TRUE(ImmSetOpenStatus(context, false));
    EXPECT_FALSE(ImmGetOpenStatus(context));
    EXPECT_TRUE(ImmGetOpenStatus(ImmGetContext(other)));

    LogFont font;
    font.height = -12;
    // The face name is filled to its end with no terminator. Reading it back gives a terminated
    // name one character shorter than the array.
    std::fill(std::begin(font.faceName), std::end(font.faceName), 'x'); // no terminator
    EXPECT_TRUE(ImmSetCompositionFontA(context, &font));
    LogFont back;
    ASSERT_TRUE(ImmGetCompositionFontA(context, &back));
    EXPECT_EQ(-12, back.height);
    EXPECT_EQ(FaceNameSize - 1, std::string(back.faceName).size());

    CompositionForm form;
    form.style = CFS_RECT;
    form.currentPos = Point{7, 12};
    EXPECT_TRUE(ImmSetCompositionWindow(context, &form));
    SetWindowPos(host, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CompositionForm placed;
    ASSERT_TRUE(ImmGetCompositionWindow(context, &placed));
    EXPECT_EQ(CFS_RECT, placed.style);
    // 107,62 is the set position 7,12 plus host's position 100,50 when it was set. Moving host to
    // 0,0 afterwards does not change it, and the child's 10,10 offset is not added.
    EXPECT_EQ((Point{107, 62}), placed.currentPos);
    // Releasing through the child that got the context succeeds. other does not own the context,
    // so releasing through other fails.
    EXPECT_TRUE(ImmReleaseContext(child, context));

    // Bad input answers with failures.
    EXPECT_FALSE(ImmSetCompositionFontA(context, nullptr));
    EXPECT_FALSE(ImmSetCompositionWindow(context, nullptr));
    EXPECT_FALSE(ImmReleaseContext(other, context));
    // Once host is destroyed its context is gone: calls with it fail, and host has no context.
    DestroyWindow(host);
    EXPECT_FALSE(ImmSetOpenStatus(context, true));
    EXPECT_FALSE(ImmGetCompositionWindow(context, &placed));
    EXPECT_EQ(ImeContext::None, ImmGetContext(host));
}

TEST_F(WindowManagerTest, TheLibraryShipsItsHandCursorAndIcon) {
    // The hand cursor is a resource in this module. Its image must hold exactly width × height
    // pixels, and the pixel at the hotspot must be opaque black.
    CursorHandle hand = LoadCursor(ThisModule(), LibraryHandCursorId);
    ASSERT_NE(CursorHandle::None, hand);
    ResourceImage image;
    ASSERT_TRUE(GetCursorImage(hand, &image));
    EXPECT_EQ(static_cast<size_t>(image.width * image.height), image.pixels.size());
    EXPECT_EQ(0xFF000000u, image.pixels[static_cast<size_t>(image.hotY) * image.width + image.hotX]);
    IconHandle icon = LoadIcon(ThisModule(), LibraryIconId);
    ASSERT_NE(IconHandle::None, icon);
    ASSERT_TRUE(GetIconImage(icon, &image));
    EXPECT_EQ(32, image.width);
    // Other modules and ids have none; the system has its own.
    int here = 0;
    // Ids and modules other than the library's answer None. A null module gives the system icon,
    // whose handle is the id itself, and the system arrow has no image to read.
    EXPECT_EQ(CursorHandle::None, LoadCursor(ThisModule(), 4001));
    EXPECT_EQ(IconHandle::None, LoadIcon(ThisModule(), 1));
    EXPECT_EQ(IconHandle::None, LoadIcon(&here, LibraryIconId));
    EXPECT_EQ(static_cast<IconHandle>(IDI_APPLICATION), LoadIcon(nullptr, IDI_APPLICATION));
    EXPECT_FALSE(GetCursorImage(LoadCursor(nullptr, IDC_ARROW), &image));

    // The class cursor shows over the client area.
    WindowClass wc;
    // A class that uses the hand cursor. Moving the mouse into a window of this class must make
    // the hand the current cursor.
    wc.proc = DefWindowProc;
    wc.cursor = hand;
    wc.className = "PosternTestLinkClass";
    RegisterClass(wc);
    WindowHandle link = Make(Popup | WS_VISIBLE, 10, 10, 50, 20, WindowHandle::None, "PosternTestLinkClass");
    // 20,15 lies inside link, which sits at 10,10 and measures 50×20.
    hl::MoveMouse(20, 15);
    Pump();
    EXPECT_EQ(hand, hl::CurrentCursor());
    DestroyWindow(link);
}

TEST_F(WindowManagerTest, CompositionMessagesGoToTheFocusInInputOrder) {
    WindowHandle host = Make(Popup | WS_VISIBLE, 100, 50, 300, 200);
    WindowHandle edit = Make(WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, host);
    SetFocus(edit);
    Pump();
    Recorder::Get().Clear();
    // The stages must reach the focused child in the order they were input, and its top-level host
    // must get none of them.
    InputComposition(CompositionStage::Start);
    InputComposition(CompositionStage::Changed);
    InputComposition(CompositionStage::Changed);
    InputComposition(CompositionStage::End);
    // The two committed bytes must arrive as a single WM_IME_CHAR after the composition ends.
    InputText("\xC4\xE3");
    Pump();
    std::vector<unsigned> ime = {WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION,
                                 WM_IME_CHAR};
    EXPECT_EQ((std::vector<unsigned>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_COMPOSITION,
                                     WM_IME_ENDCOMPOSITION, WM_IME_CHAR}),
              Recorder::Get().Messages(edit, ime));
    EXPECT_TRUE(Recorder::Get().Messages(host, ime).empty());
    // Each Changed stage carries GCS_COMPSTR in lParam. Only the first is checked.
    EXPECT_EQ(LParam{GCS_COMPSTR}, Recorder::Get().Of(WM_IME_COMPOSITION).front().lParam);
}

TEST_F(WindowManagerTest, MonitorWorkAreaAndBadHandles) {
    hl::SetWorkArea(Rect{0, 0, 1024, 740});
    Rect area;
    // The work area is answered even for a point far outside the 1024×740 area.
    EXPECT_TRUE(GetMonitorWorkArea(Point{5000, 5000}, &area));
    EXPECT_EQ((Rect{0, 0, 1024, 740}), area);
    EXPECT_FALSE(GetMonitorWorkArea(Point{}, nullptr));
    hl::SetScreenSize(1024, 768);

    WindowHandle gone = Make(Popup, 0, 0, 10, 10);
    DestroyWindow(gone);
    // Two kinds of bad handle, a destroyed one and a value never issued. Each call must fail or
    // answer None or 0.
    auto foreign = static_cast<WindowHandle>(uintptr_t{0x1234567890});
    for (WindowHandle bad : {gone, foreign}) {
        EXPECT_EQ(WindowHandle::None, SetActiveWindow(bad));
        EXPECT_EQ(WindowHandle::None, SetFocus(bad));
        EXPECT_FALSE(ShowWindow(bad, SW_SHOW));
        EXPECT_FALSE(SetWindowPos(bad, HWND_TOP, 0, 0, 1, 1, 0));
        EXPECT_FALSE(EnableWindow(bad, false));
        EXPECT_FALSE(InvalidateRect(bad, nullptr, true));
        EXPECT_EQ(ImeContext::None, ImmGetContext(bad));
        EXPECT_FALSE(SetWindowText(bad, "x"));
        EXPECT_EQ(0, SendMessage(bad, WM_SIZE, 0, 0));
        EXPECT_FALSE(PostMessage(bad, WM_SIZE, 0, 0));
    }
    EXPECT_FALSE(GetKeyboardState(nullptr));
    WindowHandle live = Make(Popup, 0, 0, 10, 10);
    // A null point array makes MapWindowPoints answer 0.
    EXPECT_EQ(0, MapWindowPoints(live, WindowHandle::None, nullptr, 2));
    uint32_t pixels[4] = {};
    // A stride of 1 is narrower than the width of 2, so the view is refused. A stride of 2 is
    // accepted.
    EXPECT_FALSE(PresentPixels(GetDC(live), 0, 0, PixelView{pixels, 2, 2, 1}, 0, 0, 2, 2));
    EXPECT_TRUE(PresentPixels(GetDC(live), 0, 0, PixelView{pixels, 2, 2, 2}, 0, 0, 2, 2));
    // Key code 1000 lies outside the 256-entry key table. Its state reads 0, setting its lock
    // state is refused, and key input for it is ignored.
    EXPECT_EQ(0, GetKeyState(1000));
    EXPECT_FALSE(InputLockKeyState(1000, true));
    InputKey(1000, true); // ignored
    InputText(std::string_view{});
}

} // namespace
