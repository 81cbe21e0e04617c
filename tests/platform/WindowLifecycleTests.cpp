/*
 * Checks the life of a window: the messages sent at creation and destruction and their order,
 * handle generations that keep a dead handle dead, the window limit, subclassing, per-window
 * storage, class registration, parent and owner relations, and posting from other threads while
 * windows are destroyed. Each test makes windows with WindowTest's Make and watches them through
 * the Recorder. The Recorder's log holds the messages the recording procedure received, and its
 * hook can answer a message before the recording procedure does.
 */
#include "WindowTestSupport.h"

#include <atomic>
#include <thread>

using namespace window_tests;

// A visible popup must get WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE first, in that order.
// Messages that follow from showing it are not checked. WM_SIZE carries the client size 100×50,
// WM_MOVE the position 10,20, and the window becomes active and focused.
TEST_F(WindowTest, CreationSendsCreateSizeMoveInOrderAndShowsWhenVisible) {
    WindowHandle w = Make(WS_POPUP | WS_VISIBLE, 10, 20, 100, 50);
    ASSERT_TRUE(IsWindow(w));
    std::vector<unsigned> expected{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE};
    std::vector<unsigned> got = Recorder::Get().Messages(w);
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector<unsigned>(got.begin(), got.begin() + 4), expected);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(Recorder::Get().Of(WM_SIZE).front().lParam, MakeLParam(100, 50));
    EXPECT_EQ(Recorder::Get().Of(WM_MOVE).front().lParam, MakeLParam(10, 20));
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), w);
}

TEST_F(WindowTest, CreateRefusedByTheProcedureLeavesNoWindow) {
    // The hook answers -1 to WM_CREATE, which refuses the creation. Every other message falls
    // through to the recording procedure.
    Recorder::Get().hook = [](WindowHandle, unsigned m, WParam, LParam, LResult& r) {
        if (m != WM_CREATE)
            return false;
        r = -1;
        return true;
    };
    EXPECT_EQ(Make(WS_POPUP, 0, 0, 10, 10), WindowHandle::None);
    // The first logged message still names the refused handle. That handle must be dead and must
    // have received WM_DESTROY and WM_NCDESTROY.
    auto log = Recorder::Get().Log();
    ASSERT_FALSE(log.empty());
    EXPECT_FALSE(IsWindow(log.front().hwnd));
    EXPECT_EQ(Recorder::Get().Messages(log.front().hwnd, {WM_DESTROY, WM_NCDESTROY}),
              (std::vector<unsigned>{WM_DESTROY, WM_NCDESTROY}));
    // An unregistered class name gives no window.
    EXPECT_EQ(
        CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, WindowHandle::None, 0, nullptr, nullptr),
        WindowHandle::None);
}

TEST_F(WindowTest, DestroyOrderOwnedFirstThenParentBeforeChildrenAndNcDestroyInReverse) {
    WindowHandle top = Make(WS_POPUP, 0, 0, 100, 100);
    WindowHandle child = Make(WS_CHILD, 0, 0, 10, 10, top);
    WindowHandle owned = Make(WS_POPUP, 0, 0, 10, 10, top);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    Recorder::Get().Clear();
    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<WindowHandle, unsigned>> seen;
    for (const Logged& l : Recorder::Get().Log())
        if (l.message == WM_DESTROY || l.message == WM_NCDESTROY)
            seen.emplace_back(l.hwnd, l.message);
    // The owned window is destroyed completely before its owner. The parent then gets WM_DESTROY
    // before its child, while WM_NCDESTROY runs the other way, child before parent.
    std::vector<std::pair<WindowHandle, unsigned>> expected{{owned, WM_DESTROY},   {owned, WM_NCDESTROY},
                                                            {top, WM_DESTROY},     {child, WM_DESTROY},
                                                            {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(owned));
    // Destroying a dead handle a second time reports failure.
    EXPECT_FALSE(DestroyWindow(top));
}

// The new window takes the freed slot with a new generation. Every call made with the old handle
// must fail or answer zero or null, even though the slot now holds a live window.
TEST_F(WindowTest, DestroyedHandlesStayDeadWhenTheirSlotIsReused) {
    WindowHandle first = Make(WS_POPUP, 0, 0, 10, 10);
    SetProp(first, "p", &first);
    ASSERT_TRUE(DestroyWindow(first));
    WindowHandle second = Make(WS_POPUP, 0, 0, 10, 10);
    ASSERT_TRUE(IsWindow(second));
    EXPECT_NE(first, second);
    // The low half (the slot) is the same, the generation differs.
    EXPECT_EQ(static_cast<uint64_t>(first) & 0xFFFFFFFFu, static_cast<uint64_t>(second) & 0xFFFFFFFFu);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(PostMessage(first, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(first, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(GetProp(first, "p"), nullptr);
    EXPECT_FALSE(SetWindowPos(first, HWND_TOP, 0, 0, 5, 5, 0));
    EXPECT_FALSE(IsWindow(WindowHandle::None));
    // A value that was never issued as a handle is refused as well.
    EXPECT_FALSE(IsWindow(static_cast<WindowHandle>(0x123456789ull)));
}

TEST_F(WindowTest, WindowLimitRefusesCreationUntilRaised) {
    // SetWindowLimit returns the previous limit. Putting it back lets the next creation succeed.
    unsigned old = SetWindowLimit(0);
    EXPECT_EQ(Make(WS_POPUP, 0, 0, 10, 10), WindowHandle::None);
    SetWindowLimit(old);
    EXPECT_NE(Make(WS_POPUP, 0, 0, 10, 10), WindowHandle::None);
}

namespace {
// Set from SubclassWindow's return. SubclassProc forwards through it.
WindowProc previousProc = nullptr;
std::vector<unsigned> subclassSeen;
// Records every message. WM_USER + 1 stops here, and every other message goes on to the procedure
// it replaced.
LResult SubclassProc(WindowHandle w, unsigned m, WParam wp, LParam lp) {
    subclassSeen.push_back(m);
    if (m == WM_USER + 1)
        return 42; // handled here, never reaches the original
    return CallWindowProc(previousProc, w, m, wp, lp);
}
} // namespace

TEST_F(WindowTest, SubclassingSeesMessagesFirstAndForwardsTheRest) {
    WindowHandle w = Make(WS_POPUP, 0, 0, 10, 10);
    previousProc = SubclassWindow(w, SubclassProc);
    // SubclassWindow returns the procedure it replaced, here the recording class's.
    EXPECT_EQ(previousProc, &RecordingProc);
    Recorder::Get().Clear();
    subclassSeen.clear();
    EXPECT_EQ(SendMessage(w, WM_USER + 1, 0, 0), 42);
    SendMessage(w, WM_USER + 2, 0, 0);
    EXPECT_EQ(subclassSeen, (std::vector<unsigned>{WM_USER + 1, WM_USER + 2}));
    // Only the forwarded message reaches the recording procedure.
    EXPECT_EQ(Recorder::Get().Messages(w), (std::vector<unsigned>{WM_USER + 2}));
    EXPECT_EQ(reinterpret_cast<WindowProc>(GetWindowLongPtr(w, GWLP_WNDPROC)), &SubclassProc);
    // Restoring the original procedure undoes it.
    SubclassWindow(w, previousProc);
    // After restoring, messages no longer pass through SubclassProc.
    subclassSeen.clear();
    SendMessage(w, WM_USER + 1, 0, 0);
    EXPECT_TRUE(subclassSeen.empty());
}

TEST_F(WindowTest, PropertiesUserDataExtraBytesTextAndStyles) {
    WindowHandle w = Make(WS_POPUP, 0, 0, 10, 10);
    int a = 1, b = 2;
    EXPECT_TRUE(SetProp(w, "one", &a));
    EXPECT_TRUE(SetProp(w, "two", &b));
    EXPECT_EQ(GetProp(w, "one"), &a);
    EXPECT_EQ(RemoveProp(w, "one"), &a);
    EXPECT_EQ(GetProp(w, "one"), nullptr);
    EXPECT_EQ(GetProp(w, "two"), &b);

    // Setting returns the old value, which is zero on a fresh window. Index 8 lies in the 16 extra
    // bytes, and index 0 reads zero because it was never set. Index 9 would need bytes 9 to 16,
    // one past the end, so the set answers 0 and the get answers 0.
    EXPECT_EQ(SetWindowLongPtr(w, GWLP_USERDATA, 77), 0);
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), 77);
    EXPECT_EQ(SetWindowLongPtr(w, 8, -5), 0);
    EXPECT_EQ(GetWindowLongPtr(w, 8), -5);
    EXPECT_EQ(GetWindowLongPtr(w, 0), 0);
    EXPECT_EQ(SetWindowLongPtr(w, 9, 1), 0); // past the 16 extra bytes
    EXPECT_EQ(GetWindowLongPtr(w, 9), 0);

    EXPECT_TRUE(SetWindowText(w, "hello"));
    EXPECT_EQ(GetWindowText(w), "hello");
    char buffer[4];
    // A 4-byte buffer takes 3 characters plus the terminator, and the answer is 3.
    EXPECT_EQ(SendMessage(w, WM_GETTEXT, sizeof buffer, reinterpret_cast<LParam>(buffer)), 3);
    EXPECT_STREQ(buffer, "hel");
    EXPECT_EQ(GetClassName(w), RecordingClass);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongPtr(w, GWL_STYLE)) & WS_POPUP, WS_POPUP);
}

TEST_F(WindowTest, ClassesRegisterOnceAndCanBeLookedUp) {
    WindowClass wc;
    wc.proc = RecordingProc;
    wc.className = "PosternTestOnce";
    EXPECT_NE(RegisterClass(wc), 0);
    // A second registration under the same name fails. The lookup ignores case, so
    // "posterntestonce" finds the class.
    EXPECT_EQ(RegisterClass(wc), 0);
    WindowClass found;
    EXPECT_TRUE(GetClassInfo(nullptr, "posterntestonce", &found));
    EXPECT_EQ(found.proc, &RecordingProc);
    WindowHandle w = Make(WS_POPUP, 0, 0, 1, 1, WindowHandle::None, "PosternTestOnce");
    // Unregistering fails while a window of the class exists, and succeeds once that window is
    // destroyed.
    EXPECT_FALSE(UnregisterClass("PosternTestOnce", nullptr)); // still in use
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClass("PosternTestOnce", nullptr));
    EXPECT_FALSE(GetClassInfo(nullptr, "PosternTestOnce", nullptr));
}

namespace {
// out carries a pointer to the vector to fill. Answering true keeps the enumeration going.
bool CollectWindow(WindowHandle w, LParam out) {
    reinterpret_cast<std::vector<WindowHandle>*>(out)->push_back(w);
    return true;
}
} // namespace

TEST_F(WindowTest, RelationsAndChildEnumeration) {
    WindowHandle top = Make(WS_POPUP, 0, 0, 100, 100);
    WindowHandle first = Make(WS_CHILD, 0, 0, 10, 10, top);
    WindowHandle second = Make(WS_CHILD, 0, 0, 10, 10, top);
    WindowHandle inner = Make(WS_CHILD, 0, 0, 5, 5, first);
    EXPECT_EQ(GetWindow(top, GW_CHILD), first); // later children go below
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);
    EXPECT_EQ(GetAncestor(inner, GA_ROOT), top);
    EXPECT_EQ(GetAncestor(inner, GA_PARENT), first);
    EXPECT_TRUE(IsChild(top, inner));
    EXPECT_FALSE(IsChild(second, inner));
    std::vector<WindowHandle> seen;
    EXPECT_TRUE(EnumChildWindows(top, CollectWindow, reinterpret_cast<LParam>(&seen)));
    // Enumeration is depth first: first, then its child inner, then second.
    EXPECT_EQ(seen, (std::vector<WindowHandle>{first, inner, second}));
    // SetParent answers the old parent.
    EXPECT_EQ(SetParent(inner, second), first);
    EXPECT_TRUE(IsChild(second, inner));
    // Making top a child of its own descendant would form a cycle, so the call is refused.
    EXPECT_EQ(SetParent(top, inner), WindowHandle::None); // no cycles
}

TEST_F(WindowTest, PostsRacingADestroyNeverReachADeadWindow) {
    // Workers post as fast as they can while the owner destroys and re-creates windows in the slot.
    std::atomic<bool> stop{false};
    // target is atomic, so workers always load a whole handle while the main thread replaces it.
    std::atomic<WindowHandle> target{Make(WS_POPUP, 0, 0, 10, 10)};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            while (!stop)
                PostMessage(target.load(), WM_USER + 9, 0, 0);
        });
    std::vector<WindowHandle> dead;
    // Each round pumps the queued posts, then destroys the target and makes a new one for the
    // workers to post to.
    for (int round = 0; round < 50; ++round) {
        Pump();
        WindowHandle old = target.load();
        DestroyWindow(old);
        dead.push_back(old);
        target = Make(WS_POPUP, 0, 0, 10, 10);
    }
    stop = true;
    for (auto& w : workers)
        w.join();
    // Once the workers are joined, the log is cleared and the queue pumped. Posts still queued for
    // destroyed handles must be dropped, so only the current target may appear in the log.
    Recorder::Get().Clear();
    Pump();
    for (const Logged& l : Recorder::Get().Log())
        EXPECT_EQ(l.hwnd, target.load());
    for (WindowHandle d : dead)
        EXPECT_FALSE(IsWindow(d));
}
