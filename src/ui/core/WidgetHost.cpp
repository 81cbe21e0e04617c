#include "ui/core/WidgetHost.h"

#include "platform/os/Clock.h"
#include "platform/os/Module.h"
#include "platform/window/LibraryResources.h"
#include "platform/window/WindowConstants.h"
#include "res/Canvas.h"
#include "support/Logger.h"
#include "support/SupportStartup.h"
#include "ui/core/HostRegistry.h"
#include "ui/core/OwnerThread.h"
#include "ui/core/WindowManager.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace postern {

using namespace platform;

namespace {

// Frame timing: milliseconds from the high-resolution counter; frameTime is handed on in seconds, and a
// gap longer than the ceiling (a stalled thread, a debugger) counts as one ordinary period.
constexpr double FrameTimeScale = 0.001;
constexpr double FrameTimeCeiling = 0.25;
// The timer that runs a frame asked for at a later time (a caret's blink): it runs on the
// user-interface thread itself, so that such a frame wakes one thread, not two.
constexpr uintptr_t FrameTimerId = 0x464;
constexpr uint32_t MouseOutsidePollMs = 250;
constexpr uint32_t SettleFrames = 15;

// The host's position in the process: the last mouse point any host saw, for dragging.
Point& LastMouse() {
    static Point point;
    return point;
}

bool IsButtonDown(unsigned message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}

bool IsPress(unsigned message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

void CallButton(Widget* widget, MouseButton button, int x, int y, MouseAction action) {
    switch (button) {
    case MouseButton::Left:
        widget->OnLeftButton(x, y, action);
        break;
    case MouseButton::Right:
        widget->OnRightButton(x, y, action);
        break;
    case MouseButton::Middle:
        widget->OnMiddleButton(x, y, action);
        break;
    }
}

bool Inside(const Widget* w, Point p) {
    return p.x >= w->GetAbsX() && p.x <= w->GetAbsX() + w->GetWidth() && p.y >= w->GetAbsY() &&
           p.y <= w->GetAbsY() + w->GetHeight();
}

} // namespace

const WidgetClassInfo WidgetHost::ClassInfo{"WidgetHost", 0, &Widget::ClassInfo};

WidgetHost::WidgetHost(WindowManager* manager) : manager_(manager) {}

WidgetHost::~WidgetHost() {
    CheckUiThread();
    // The window goes whether or not the host ever ran: a window without its host would live on
    // with nobody to answer it.
    if (IsWindow(window_))
        DestroyWindow(window_);
    if (window_ != WindowHandle::None && HostRegistry::Find(window_) == this)
        HostRegistry::Erase(window_);
    window_ = WindowHandle::None;
    StopFrameThread();
    if (frameThread_.joinable()) {
        threadDone_.Wait();
        frameThread_.join();
    }
    // The tree goes while the host's own fields still exist: each widget's destructor clears the
    // host's references to it.
    DestroyChildren();
    if (canvas_)
        canvas_->Release();
    canvas_.reset();
}

// ---- window creation -----------------------------------------------------------------------------

bool WidgetHost::CreateHostWindow(const char* title, int width, int height, uint32_t styleFlags,
                                  WindowHandle parentWindow) {
    CheckUiThread();
    if (window_ != WindowHandle::None)
        return false;
    if (title == nullptr || *title == '\0')
        title = DefaultTitle;
    WindowParams params;
    Rect parentRect;
    if (IsWindowVisible(parentWindow) && !IsIconic(parentWindow) &&
        GetWindowRect(parentWindow, &parentRect)) {
        // Over the host program's window, not in the screen's corner: centred on it, and kept inside
        // the work area of its monitor so that a parent partly off the screen leaves us visible. A
        // parent nobody sees gives no place to centre on: the screen's centre then.
        Point centre{parentRect.left + parentRect.Width() / 2, parentRect.top + parentRect.Height() / 2};
        params.x = centre.x - width / 2;
        params.y = centre.y - height / 2;
        Rect work;
        if (GetMonitorWorkArea(centre, &work)) {
            params.x = std::max(work.left, std::min(params.x, work.right - width));
            params.y = std::max(work.top, std::min(params.y, work.bottom - height));
        }
    } else {
        params.x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        params.y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    if (manager_ != nullptr)
        manager_->FillWindowParams(title, &params);
    // The library's own icon stands in for any the manager left out; it is looked up with the module
    // this code is in, which is the one that carries the icon.
    if (params.largeIcon == 0 || params.smallIcon == 0) {
        uintptr_t icon = static_cast<uintptr_t>(LoadIcon(ThisModule(), LibraryIconId));
        if (params.largeIcon == 0)
            params.largeIcon = icon;
        if (params.smallIcon == 0)
            params.smallIcon = icon;
    }
    if (params.cursor == CursorHandle::None)
        params.cursor = LoadCursor(nullptr, IDC_ARROW);

    WindowClass windowClass;
    windowClass.style = (styleFlags & HostDoubleClicks) ? CS_DBLCLKS : 0;
    windowClass.proc = WindowProcedure;
    windowClass.instance = SupportModule();
    windowClass.cursor = params.cursor;
    windowClass.icon = params.largeIcon;
    windowClass.smallIcon = params.smallIcon;
    windowClass.className = WindowClassName;
    RegisterClass(windowClass); // already registered by an earlier host: fine

    static constexpr uint32_t StyleBits[] = {WS_POPUP,   WS_CHILD,   WS_BORDER,      WS_MINIMIZE,
                                             WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX};
    uint32_t style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    for (int bit = 0; bit < 8; ++bit)
        if (styleFlags & (1u << bit))
            style |= StyleBits[bit];
    Rect rect{params.x, params.y, params.x + width, params.y + height};
    AdjustWindowRectEx(&rect, style, false, 0);
    WindowHandle window = CreateWindowEx(0, WindowClassName, title, style, rect.left, rect.top, rect.Width(),
                                         rect.Height(), parentWindow, 0, SupportModule(), nullptr);
    if (window == WindowHandle::None) {
        LogMessage(Error, "Cannot create the window \"%s\"", title);
        return false;
    }
    auto canvas = std::make_unique<Canvas>();
    if (!canvas->Init(window, width, height)) {
        LogMessage(Error, "Cannot create the canvas of \"%s\"", title);
        DestroyWindow(window);
        return false;
    }
    canvas_ = std::move(canvas);
    window_ = window;
    if (!(flags() & WidgetCreated))
        Create(title, width, height, nullptr);
    SetHostOfTree(this);
    Resize(width, height);
    roles_[ActiveRole] = this;
    defaultCursor_ = GetCursor();
    if (!HostRegistry::Insert(window_, this)) {
        LogMessage(Error, "The window of \"%s\" is registered already", title);
        return false;
    }
    return true;
}

// ---- running -------------------------------------------------------------------------------------

bool WidgetHost::RunHost(uint32_t backgroundColour, unsigned framesPerSecond, unsigned idleSleep) {
    CheckUiThread();
    if (window_ == WindowHandle::None || running_.load())
        return false;
    running_.store(true);
    // Content that cannot be built fails the run like a refused first show: a window left hidden and
    // empty would look to the caller like one that runs.
    bool shown = manager_ == nullptr || (manager_->OnFirstShow(this) && manager_->CreateContent(this));
    if (shown)
        shown = ShowWindow(true);
    if (!shown) {
        LogMessage(Error, "Cannot show the window \"%s\"", GetName());
        running_.store(false);
        DestroyWindow(window_);
        return false;
    }
    Rect client;
    if (!GetClientRect(window_, &client))
        client = Rect{};
    Resize(client.Width(), client.Height());
    UpdateWindow(window_);
    backgroundColour_ = backgroundColour;
    framesPerSecond_.store(framesPerSecond == 0 ? DefaultFramesPerSecond : framesPerSecond);
    idleSleep_.store(idleSleep);
    return PostMessage(window_, StartMessage, 0, 0);
}

void WidgetHost::StartFrameThread() {
    if (frameThread_.joinable() || !running_.load())
        return;
    threadDone_.Reset();
    // The thread gets its own copy of the handle: the host forgets its handle while the thread ends.
    frameThread_ = std::thread([this, window = window_] { FrameThreadMain(window); });
}

void WidgetHost::StopFrameThread() {
    {
        std::lock_guard lock(wakeLock_);
        running_.store(false);
    }
    wake_.notify_all();
    frameDone_.Set();
}

void WidgetHost::FrameThreadMain(WindowHandle window) {
    using Clock = std::chrono::steady_clock;
    const double countsPerMs = static_cast<double>(QueryPerformanceFrequency()) / 1000.0;
    const double period = 1000.0 / static_cast<double>(framesPerSecond_.load());
    int64_t last = QueryPerformanceCounter();
    frameTime_.store(0);
    busyTime_.store(0);
    while (running_.load()) {
        // Asleep, without a time-out, until a frame is asked for: a window where nothing changes
        // costs no wake-ups at all.
        {
            std::unique_lock lock(wakeLock_);
            wake_.wait(lock, [this] { return !running_.load() || frameWanted_.load(); });
        }
        if (!running_.load())
            break;
        // No sooner than a period after the frame before. One sleep up to that moment, ended at once
        // when the host stops.
        double elapsed = static_cast<double>(QueryPerformanceCounter() - last) / countsPerMs;
        if (elapsed < period) {
            auto remaining = std::chrono::duration<double, std::milli>(period - elapsed);
            std::unique_lock lock(wakeLock_);
            wake_.wait_until(lock, Clock::now() + std::chrono::duration_cast<Clock::duration>(remaining),
                             [this] { return !running_.load(); });
            if (!running_.load())
                break;
        }
        // The frame before has nearly always finished by then; a slow one delays this one instead of
        // queueing behind it, so at most one frame is outstanding.
        while (running_.load() && !frameDone_.Wait(Infinite)) {
        }
        if (!running_.load())
            break;
        // Taken before the frame runs: whatever the frame itself asks for wants the next one.
        if (!frameWanted_.exchange(false))
            continue;
        int64_t now = QueryPerformanceCounter();
        elapsed = static_cast<double>(now - last) / countsPerMs;
        // The next frame is due a period after this one was due, not after it was posted, so that
        // waking late does not slow the rate; after a pause (nothing asked for) the count starts afresh.
        last = elapsed < 2 * period ? last + static_cast<int64_t>(period * countsPerMs) : now;
        double scaled = elapsed * FrameTimeScale;
        frameTime_.store(static_cast<float>(scaled > FrameTimeCeiling ? period * FrameTimeScale : scaled));
        framePosted_.store(now);
        frameCounter_.fetch_add(1);
        frameDone_.Reset();
        if (!PostMessage(window, FrameMessage, 0, 0)) {
            LogMessage(Error, "Cannot post a frame to the host window");
            frameDone_.Set();
        }
    }
    threadDone_.Set();
}

void WidgetHost::RequestFrame(uint32_t delayMs) {
    if (window_ == WindowHandle::None)
        return;
    const uint32_t period = 1000 / std::max(1u, framesPerSecond_.load());
    if (delayMs <= period) {
        // Only the first request since the last frame wakes the frame thread.
        if (!frameWanted_.exchange(true)) {
            std::lock_guard lock(wakeLock_);
            wake_.notify_all();
        }
        return;
    }
    // A frame further off: the timer runs it on this thread. The timer's clock counts whole
    // milliseconds, so it is set a little late rather than early: a frame that came early would only
    // ask for another.
    uint64_t due = GetTickCount64() + delayMs + 1;
    if (timerDue_ != 0 && timerDue_ <= due)
        return;
    if (SetTimer(window_, FrameTimerId, delayMs + 1, nullptr) != 0)
        timerDue_ = due;
}

void WidgetHost::NoteChange() {
    if (!ticking_)
        RequestFrame();
}

void WidgetHost::RunTimedFrame() {
    KillTimer(window_, FrameTimerId);
    timerDue_ = 0;
    if (!running_.load())
        return;
    int64_t now = QueryPerformanceCounter();
    double elapsed = static_cast<double>(GetTickCount64() - lastFrameTick_) * FrameTimeScale;
    const double period = 1.0 / static_cast<double>(framesPerSecond_.load());
    frameTime_.store(static_cast<float>(elapsed > FrameTimeCeiling ? period : elapsed));
    framePosted_.store(now);
    frameCounter_.fetch_add(1);
    RunFrame();
}

void WidgetHost::PollMouseOutside() {
    Point cursor;
    Rect client;
    bool inside = false;
    if (GetCursorPos(&cursor) && GetClientRect(window_, &client)) {
        Point corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
        MapWindowPoints(window_, WindowHandle::None, corners, 2);
        Rect screen{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        inside = screen.Contains(cursor) && WindowFromPoint(cursor) == window_;
    }
    if (inside) {
        mouseOutside = false;
        return;
    }
    mouseOutside = true;
    SetHoverWidget(nullptr);
    SetCursor(defaultCursor_);
}

void WidgetHost::DrawFrameNow(uint32_t clearColour) {
    if (!canvas_ || !canvas_->BeginFrame(nullptr))
        return;
    if (clearColour != 0)
        canvas_->Clear(clearColour);
    Paint();
    canvas_->EndFrame(true);
}

void WidgetHost::RunFrame() {
    CheckUiThread();
    lastFrameTick_ = GetTickCount64();
    PollMouseOutside();
    // Leaving the window sends nothing: while the cursor is inside, a look now and then notices it.
    if (!mouseOutside)
        RequestFrame(MouseOutsidePollMs);
    // A window just shown draws at the full rate for a moment (the display maps it, pictures and
    // fonts settle, and a host may count its first frames) before it sleeps between changes.
    if (framesDrawn_ + 1 < SettleFrames)
        RequestFrame();
    // Changes made while the tree ticks are painted by this very frame.
    ticking_ = true;
    Tick(frameTime_.load());
    ticking_ = false;
    DrawFrameNow(backgroundColour_);
    // Measured here rather than by the frame thread, which sleeps through the frame.
    double countsPerSecond = static_cast<double>(QueryPerformanceFrequency());
    busyTime_.store(static_cast<float>(static_cast<double>(QueryPerformanceCounter() - framePosted_.load()) /
                                       countsPerSecond));
    ++framesDrawn_;
    frameDone_.Set();
}

// ---- roles, hover, pressed, tip ------------------------------------------------------------------

Widget* WidgetHost::SetRoleHolder(HostRole role, Widget* widget) {
    if (role < 0 || role >= HostRoleCount)
        return nullptr;
    Widget* old = roles_[role];
    switch (role) {
    case MessageHookRole:
        roles_[role] = widget;
        break;
    case ActiveRole: {
        Widget* holder = widget != nullptr ? widget : this;
        roles_[role] = holder;
        if (holder != old) {
            if (old != nullptr)
                old->OnRoleChanged(ActiveRole, false);
            holder->OnRoleChanged(ActiveRole, true);
        }
        break;
    }
    case TipRole:
        roles_[role] = widget;
        if (widget != old) {
            if (old != nullptr)
                old->OnRoleChanged(TipRole, false);
            if (widget != nullptr)
                widget->OnRoleChanged(TipRole, true);
        }
        break;
    default:
        roles_[role] = widget;
        if (widget != old) {
            if (old != nullptr)
                old->OnRoleChanged(role, false);
            if (widget != nullptr)
                widget->OnRoleChanged(role, true);
        }
        SetRoleHolder(ActiveRole, widget);
        break;
    }
    return old;
}

void WidgetHost::SetHoverWidget(Widget* widget) {
    Widget* old = hover_;
    hover_ = widget;
    if (old == widget)
        return;
    if (old != nullptr)
        old->OnMouseLeave();
    if (widget != nullptr) {
        if (tipTarget_ != nullptr && tipTarget_ != widget && !tipTarget_->IsDescendant(widget, true))
            SetTipTarget(nullptr);
    } else {
        SetCursor(defaultCursor_);
    }
}

void WidgetHost::SetPressedWidget(MouseButton button, Widget* widget) {
    Widget*& slot = pressed_[Index(button)];
    Widget* old = slot;
    slot = widget;
    if (old != nullptr && old != widget) {
        if (button == MouseButton::Left && old->IsDragging())
            old->OnDragEnd();
        CallButton(old, button, 0, 0, MouseCancel);
    }
    if (widget != nullptr)
        SetHoverWidget(widget);
    SetRoleHolder(ActiveRole, widget);
}

void WidgetHost::SetTipTarget(Widget* widget) {
    Widget* old = tipTarget_;
    tipTarget_ = widget;
    if (old != widget && roles_[TipRole] != nullptr)
        roles_[TipRole]->OnTipTarget(widget);
}

void WidgetHost::ForgetWidget(Widget* widget) {
    if (widget == nullptr || widget == this)
        return;
    if (hover_ == widget)
        hover_ = nullptr;
    for (Widget*& pressed : pressed_)
        if (pressed == widget)
            pressed = nullptr;
    for (int role = 0; role < HostRoleCount; ++role)
        if (roles_[role] == widget)
            roles_[role] = role == ActiveRole ? this : nullptr;
    if (tipTarget_ == widget) {
        tipTarget_ = nullptr;
        if (roles_[TipRole] != nullptr)
            roles_[TipRole]->OnTipTarget(nullptr);
    }
}

void WidgetHost::ForgetTree(Widget* widget) {
    ForgetWidget(widget);
    for (Widget* child = widget->NextChild(nullptr); child != nullptr; child = widget->NextChild(child))
        ForgetTree(child);
}

// ---- window helpers ------------------------------------------------------------------------------

void WidgetHost::CloseWindow() {
    PostMessage(window_, WM_CLOSE, 0, 0);
}

void WidgetHost::BeginWindowDrag() {
    ReleaseCapture();
    Point last = LastMouse();
    PostMessage(window_, WM_NCLBUTTONDOWN, HTCAPTION, MakeLParam(last.x, last.y));
}

bool WidgetHost::ShowWindow(bool show) {
    return SetWindowPos(window_, WindowHandle{0}, 0, 0, 0, 0, show ? 0x43u : 0x83u);
}

Point WidgetHost::LastMousePosition() {
    return LastMouse();
}

// ---- the window procedure and the dispatcher -----------------------------------------------------

LResult WidgetHost::WindowProcedure(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    WidgetHost* host = HostRegistry::Find(window);
    if (host == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        host->StopFrameThread();
        if (Widget* hook = host->roles_[MessageHookRole])
            hook->OnHostDestroyed();
        return 0;
    case WM_NCDESTROY:
        // The host program decides when its message loop ends: a library window going away never
        // posts WM_QUIT.
        return 0;
    case FrameMessage:
        host->RunFrame();
        return 0;
    case StartMessage:
        host->StartFrameThread();
        return 0;
    case WM_TIMER:
        if (wParam == FrameTimerId) {
            host->RunTimedFrame();
            return 0;
        }
        host->RequestFrame();
        break;
    case WM_PAINT:
        // Re-presents what the canvas holds: nothing in the tree changes.
        break;
    default:
        // Anything the window is told may change what it shows.
        host->RequestFrame();
        break;
    }
    if (Widget* hook = host->roles_[MessageHookRole])
        return hook->OnWindowMessage(message, wParam, lParam);
    return host->DispatchHostMessage(message, wParam, lParam);
}

LResult WidgetHost::OnWindowMessage(unsigned message, WParam wParam, LParam lParam) {
    return DispatchHostMessage(message, wParam, lParam);
}

LResult WidgetHost::DispatchHostMessage(unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_SIZE:
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
            if (canvas_ && IsWindowVisible(window_))
                canvas_->SetShown(true);
            Resize(static_cast<int>(LoWord(static_cast<uintptr_t>(lParam))),
                   static_cast<int>(HiWord(static_cast<uintptr_t>(lParam))));
        } else if (wParam == SIZE_MINIMIZED && canvas_) {
            canvas_->SetShown(false);
        }
        return 0;
    case WM_ACTIVATE:
        return 0;
    case WM_SETFOCUS:
        if (canvas_)
            canvas_->FocusChanged();
        return 0;
    case WM_KILLFOCUS:
        HideRole(PopupRole);
        ReleaseButtons();
        if (canvas_)
            canvas_->FocusChanged();
        return 0;
    case WM_PAINT: {
        PaintStruct paint;
        DeviceContext dc = BeginPaint(window_, &paint);
        if (canvas_)
            canvas_->PresentTo(dc);
        EndPaint(window_, paint);
        return 0;
    }
    case WM_CLOSE:
        if (manager_ == nullptr || manager_->OnCloseRequest(this))
            DestroyWindow(window_);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
        return 0;
    case WM_WINDOWPOSCHANGED: {
        const WindowPos* pos = reinterpret_cast<const WindowPos*>(lParam);
        unsigned flags = pos != nullptr ? pos->flags : 0;
        if (flags & SWP_SHOWWINDOW) {
            if (canvas_)
                canvas_->SetShown(true);
            return 0;
        }
        if (flags & SWP_HIDEWINDOW) {
            if (canvas_)
                canvas_->SetShown(false);
            return 0;
        }
        return DefWindowProc(window_, message, wParam, lParam);
    }
    case WM_NCLBUTTONDOWN:
        ReleaseButtons();
        UpdateWindow(window_);
        return DefWindowProc(window_, message, wParam, lParam);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYUP:
        RouteKey(message, wParam, lParam);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 would close and Alt+Enter would toggle the window behind the toolkit's back.
        if (wParam != VK_F4 && wParam != VK_RETURN)
            RouteKey(message, wParam, lParam);
        return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_CONTROL:
    case WM_IME_COMPOSITIONFULL:
    case WM_IME_SELECT:
    case WM_IME_CHAR:
    case WM_UNICHAR:
    case WM_IME_REQUEST:
    case WM_IME_KEYDOWN:
    case WM_IME_KEYUP: {
        Widget* modal = roles_[ModalRole];
        Widget* receiver = modal != nullptr && modal->IsVisible() ? modal : roles_[FocusRole];
        if (receiver != nullptr)
            receiver->OnImeMessage(message, wParam, lParam);
        return message == WM_IME_CHAR || message == WM_UNICHAR
                   ? 0
                   : DefWindowProc(window_, message, wParam, lParam);
    }
    case WM_PARENTNOTIFY: {
        unsigned event = LoWord(static_cast<uintptr_t>(wParam));
        if (event == WM_LBUTTONDOWN || event == WM_RBUTTONDOWN || event == WM_MBUTTONDOWN)
            HideRole(PopupRole);
        return 0;
    }
    default:
        if (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) {
            RouteMouse(message, wParam, lParam);
            return 0;
        }
        return DefWindowProc(window_, message, wParam, lParam);
    }
}

void WidgetHost::HideRole(HostRole role) {
    if (Widget* widget = roles_[role])
        widget->SetVisible(false);
}

void WidgetHost::OnSized(int width, int height) {
    BroadcastHostResized(width, height);
    if (canvas_ && canvas_->ResizeSurface(width, height))
        DrawFrameNow(0);
}

// ---- keyboard ------------------------------------------------------------------------------------

void WidgetHost::RouteKey(unsigned message, WParam wParam, LParam lParam) {
    Widget* receiver = roles_[FocusRole];
    Widget* modal = roles_[ModalRole];
    if (modal != nullptr && modal->IsVisible() && !modal->IsDescendant(receiver, true))
        receiver = modal;
    if (receiver == nullptr)
        return;
    unsigned key = static_cast<unsigned>(wParam);
    switch (message) {
    case WM_KEYDOWN:
        receiver->OnKey(key, lParam, true);
        break;
    case WM_KEYUP:
        receiver->OnKey(key, lParam, false);
        break;
    case WM_CHAR:
        receiver->OnChar(key, lParam);
        break;
    case WM_SYSKEYDOWN:
        receiver->OnSysKey(key, lParam, true);
        break;
    case WM_SYSKEYUP:
        receiver->OnSysKey(key, lParam, false);
        break;
    }
}

// ---- mouse ---------------------------------------------------------------------------------------

void WidgetHost::ReleaseButton(MouseButton button) {
    Widget* pressed = std::exchange(pressed_[Index(button)], nullptr);
    if (pressed == nullptr)
        return;
    if (button == MouseButton::Left && pressed->IsDragging())
        pressed->OnDragEnd();
    CallButton(pressed, button, 0, 0, MouseCancel);
    SetRoleHolder(ActiveRole, nullptr);
}

void WidgetHost::ReleaseButtons() {
    ReleaseButton(MouseButton::Left);
    ReleaseButton(MouseButton::Right);
    ReleaseButton(MouseButton::Middle);
}

void WidgetHost::RouteMouse(unsigned message, WParam wParam, LParam lParam) {
    Point point{GetXParam(lParam), GetYParam(lParam)};
    lastMouse_ = MouseMessageRecord{message, wParam, lParam, GetTickCount(), point.x, point.y};
    // The outside flag is polled between frames; a move that reaches this window without a capture
    // means the pointer is over it now, so a press right after it (a fast or scripted click) is not
    // dropped on a stale answer.
    if (message == WM_MOUSEMOVE && GetCapture() != window_)
        mouseOutside = false;
    if (IsButtonDown(message)) {
        if (mouseOutside)
            return;
        SetCapture(window_);
        SetFocus(window_);
    } else if (message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP) {
        MouseButton button = message == WM_LBUTTONUP   ? MouseButton::Left
                             : message == WM_RBUTTONUP ? MouseButton::Right
                                                       : MouseButton::Middle;
        bool otherPressed = false;
        for (MouseButton other : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
            if (other != button && pressed_[Index(other)] != nullptr)
                otherPressed = true;
        if (!otherPressed)
            ReleaseCapture();
        if (mouseOutside) {
            ReleaseButton(button);
            return;
        }
    } else if (message == WM_MOUSEWHEEL) {
        ScreenToClient(window_, &point);
    }
    LastMouse() = point;

    Widget* target = nullptr;
    Widget* popup = roles_[PopupRole];
    if (popup != nullptr && popup->IsVisible()) {
        target = popup->HitTest(point);
        if (target == nullptr && IsPress(message))
            popup->SetVisible(false);
    }
    if (target == nullptr) {
        Widget* overlay = roles_[OverlayRole];
        Widget* modal = roles_[ModalRole];
        if (overlay != nullptr && overlay->IsVisible()) {
            target = overlay->HitTest(point);
            if (target == nullptr) {
                if (IsPress(message))
                    overlay->SetVisible(false);
                target = this;
            }
        } else if (modal != nullptr && modal->IsVisible()) {
            target = modal->HitTest(point);
            if (target == nullptr)
                target = this;
        } else {
            target = HitTest(point);
            if (target == nullptr)
                target = this;
        }
    }
    Deliver(target, message, wParam, point);
}

void WidgetHost::Deliver(Widget* target, unsigned message, WParam wParam, Point point) {
    if (target->GetHost() == nullptr || !Inside(target, point))
        return;
    int lx = point.x - target->GetAbsX(), ly = point.y - target->GetAbsY();
    auto buttonUp = [&](MouseButton button) {
        Widget* pressed = std::exchange(pressed_[Index(button)], nullptr);
        CallButton(target, button, lx, ly, MouseUp);
        if (pressed == nullptr)
            return;
        if (button == MouseButton::Left && pressed->IsDragging())
            pressed->OnDragEnd();
        if (pressed != target)
            CallButton(pressed, button, 0, 0, MouseCancel);
        else if (button != MouseButton::Left || !(pressed->flags2() & WidgetDragMoved))
            CallButton(pressed, button, lx, ly, MouseClick);
    };
    auto buttonDown = [&](MouseButton button) {
        SetPressedWidget(button, nullptr);
        CallButton(target, button, lx, ly, MouseDown);
        SetPressedWidget(button, target);
    };
    switch (message) {
    case WM_MOUSEMOVE:
        if (target == hover_) {
            target->OnMouseMove(lx, ly);
        } else {
            SetHoverWidget(nullptr);
            target->OnMouseEnter();
            SetHoverWidget(target);
            CursorHandle cursor = target->GetCursorHandle();
            SetCursor(cursor != CursorHandle::None ? cursor : defaultCursor_);
        }
        break;
    case WM_LBUTTONDOWN:
        buttonDown(MouseButton::Left);
        if (target->flags2() & WidgetDraggable)
            target->SetDragAnchor(lx, ly);
        break;
    case WM_LBUTTONUP:
        buttonUp(MouseButton::Left);
        break;
    case WM_LBUTTONDBLCLK:
        target->OnLeftButton(lx, ly, MouseDoubleClick);
        break;
    case WM_RBUTTONDOWN:
        buttonDown(MouseButton::Right);
        break;
    case WM_RBUTTONUP:
        buttonUp(MouseButton::Right);
        break;
    case WM_RBUTTONDBLCLK:
        target->OnRightButton(lx, ly, MouseDoubleClick);
        break;
    case WM_MBUTTONDOWN:
        buttonDown(MouseButton::Middle);
        break;
    case WM_MBUTTONUP:
        buttonUp(MouseButton::Middle);
        break;
    case WM_MBUTTONDBLCLK:
        target->OnMiddleButton(lx, ly, MouseDoubleClick);
        break;
    case WM_MOUSEWHEEL:
        target->OnWheel(lx, ly, static_cast<int16_t>(HiWord(static_cast<uintptr_t>(wParam))) == WHEEL_DELTA);
        break;
    default:
        break;
    }
}

} // namespace postern
