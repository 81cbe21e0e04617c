// Window geometry, z-order, visibility, regions, invalid areas and client surfaces.
#include "platform/window/WindowState.h"

#include <algorithm>
#include <cmath>

namespace postern::platform {

// Builds the overlap of the two rectangles; when they do not overlap the result is normalised to
// the all-zero Rect, so callers can compare an intersection against a rectangle or test it with
// IsEmpty without meeting inverted edges.
Rect IntersectRects(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return r.IsEmpty() ? Rect{} : r;
}

// Gives the bounding box of both rectangles, not their exact union, and ignores an empty operand:
// {0,0,10,10} with {20,20,30,30} gives {0,0,30,30}, while an empty one with {5,5,8,8} gives
// {5,5,8,8}.
Rect UnionRects(const Rect& a, const Rect& b) {
    if (a.IsEmpty())
        return b.IsEmpty() ? Rect{} : b;
    if (b.IsEmpty())
        return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

Rect OffsetRect(const Rect& r, int dx, int dy) {
    return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Tests a point against the region in the region's own coordinates; a round rectangle is a
// rectangle whose corners are cut by quarter ellipses.
bool Region::Contains(Point p) const {
    if (!bounds.Contains(p))
        return false;
    if (kind == Kind::Rectangle)
        return true;
    // The corner radii are half the ellipse size, capped at half the bounds so that opposite
    // corners never overlap; a zero or negative radius leaves square corners.
    double rx = std::min(ellipseWidth, bounds.Width()) / 2.0;
    double ry = std::min(ellipseHeight, bounds.Height()) / 2.0;
    if (rx <= 0 || ry <= 0)
        return true;
    // Pixel centres decide, so that the same test serves drawing and hit testing.
    double px = p.x + 0.5, py = p.y + 0.5;
    // Clamping the pixel centre into the inner rectangle makes the distance non-zero only in the
    // corner zones. Bounds {0,0,100,50} with a 20x20 ellipse: point (0,0) gives centre (10,10), dx
    // = dy = -0.95, sum 1.805 > 1, outside; point (50,25) gives dx = dy = 0, inside.
    double cx = std::clamp(px, bounds.left + rx, bounds.right - rx);
    double cy = std::clamp(py, bounds.top + ry, bounds.bottom - ry);
    double dx = (px - cx) / rx, dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// A plain rectangular region; its ellipse sizes are left as Region initialises them and Contains
// ignores them for this kind.
Region CreateRectRgn(int left, int top, int right, int bottom) {
    Region r;
    r.bounds = Rect{left, top, right, bottom};
    return r;
}

Region CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    Region r;
    r.kind = Region::Kind::RoundRectangle;
    r.bounds = Rect{left, top, right, bottom};
    r.ellipseWidth = ellipseWidth;
    r.ellipseHeight = ellipseHeight;
    return r;
}

namespace detail {

// Height of a caption in pixels, shared by the client insets, SM_CYCAPTION and SM_CYFULLSCREEN so
// that all three agree.
constexpr int CaptionHeight = 23;

// Frame thickness on each side of the client area; the caption counts only when every bit of
// WS_CAPTION is set. With a border and a caption the insets are {1,24,1,1}, so a 200x100 window
// has a 198x75 client area.
Rect ClientInsets(uint32_t style) {
    int border = (style & WS_BORDER) ? 1 : 0;
    int caption = (style & WS_CAPTION) == WS_CAPTION ? CaptionHeight : 0;
    return Rect{border, border + caption, border, border};
}

// The screen position of the client area's top-left corner: the window's screen rectangle moved by
// the left and top insets.
Point ClientOriginScreenLocked(const WindowObject* w) {
    Rect r = WindowRectScreenLocked(w);
    Rect insets = ClientInsets(w->style);
    return Point{r.left + insets.left, r.top + insets.top};
}

// A child's rect is kept relative to its parent's client origin, so this recurses up through
// ClientOriginScreenLocked until a top-level window, whose rect is already in screen coordinates.
// A parent that no longer resolves leaves the rect as stored.
Rect WindowRectScreenLocked(const WindowObject* w) {
    if (w->parent == WindowHandle::None)
        return w->rect;
    WindowObject* p = Find(w->parent);
    if (!p)
        return w->rect;
    Point origin = ClientOriginScreenLocked(p);
    return OffsetRect(w->rect, origin.x, origin.y);
}

// Insets larger than the window collapse the client area to zero width or height instead of
// inverting it, so a 1x1 window with a caption gets an empty client area and an empty surface.
Rect ClientRectScreenLocked(const WindowObject* w) {
    Rect r = WindowRectScreenLocked(w);
    Rect insets = ClientInsets(w->style);
    Rect client{r.left + insets.left, r.top + insets.top, r.right - insets.right, r.bottom - insets.bottom};
    if (client.right < client.left)
        client.right = client.left;
    if (client.bottom < client.top)
        client.bottom = client.top;
    return client;
}

// Visible only when the window and every ancestor up to a top-level window carry WS_VISIBLE; an
// ancestor handle that no longer resolves counts as not visible.
bool IsVisibleLocked(const WindowObject* w) {
    while (w) {
        if (!(w->style & WS_VISIBLE))
            return false;
        if (w->parent == WindowHandle::None)
            return true;
        w = Find(w->parent);
    }
    return false;
}

// Keeps the surface the same size as the client area. The overlapping top-left block of old pixels
// survives and new pixels are zero: going from 100x50 to 80x60 copies 50 rows of 80 pixels, and
// rows 50 to 59 start zeroed.
void ResizeSurfaceLocked(WindowObject* w) {
    Rect client = ClientRectScreenLocked(w);
    int width = client.Width(), height = client.Height();
    if (width == w->surfaceWidth && height == w->surfaceHeight)
        return;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < std::min(height, w->surfaceHeight); ++y)
        std::copy_n(w->surface.begin() + static_cast<ptrdiff_t>(y) * w->surfaceWidth,
                    std::min(width, w->surfaceWidth), pixels.begin() + static_cast<ptrdiff_t>(y) * width);
    w->surface = std::move(pixels);
    w->surfaceWidth = width;
    w->surfaceHeight = height;
}

// The rectangle is in client coordinates and is clipped to the surface; nullptr means the whole
// client area.
void InvalidateLocked(WindowObject* w, const Rect* rect, bool erase) {
    // Kept while the window is hidden: WM_PAINT waits until it is visible.
    Rect client{0, 0, w->surfaceWidth, w->surfaceHeight};
    Rect area = rect ? IntersectRects(*rect, client) : client;
    if (area.IsEmpty())
        return;
    // The queue is woken only when the invalid area goes from empty to non-empty, so a run of
    // invalidations costs one wake-up and leads to one WM_PAINT.
    bool wasEmpty = w->invalid.IsEmpty();
    w->invalid = UnionRects(w->invalid, area);
    w->eraseNeeded = w->eraseNeeded || erase;
    if (wasEmpty)
        WakeQueueLocked(*w->queue);
}

// Invalidates with erase the window and its children with WS_VISIBLE set, recursively; a hidden
// child is skipped together with all its descendants.
void InvalidateTreeLocked(WindowObject* w) {
    InvalidateLocked(w, nullptr, true);
    for (WindowHandle child : w->children)
        if (WindowObject* c = Find(child); c && (c->style & WS_VISIBLE))
            InvalidateTreeLocked(c);
}

// A window counts as enabled only if neither it nor any ancestor carries WS_DISABLED.
bool IsEnabledTreeLocked(const WindowObject* w) {
    for (; w; w = w->parent != WindowHandle::None ? Find(w->parent) : nullptr)
        if (w->style & WS_DISABLED)
            return false;
    return true;
}

// Keeps the top-level list, front first, consistent with ownership: topmost owners make their
// owned windows topmost, topmost windows come first, and every owned window lies in front of its
// owner.
void EnforceOwnerOrderLocked() {
    State& s = GetState();
    std::vector<WindowHandle>& order = s.topLevels;
    auto topmost = [](WindowHandle h) {
        WindowObject* o = Find(h);
        return o && (o->exStyle & WS_EX_TOPMOST);
    };
    // Repeats until nothing changes so that a chain of owners spreads topmost whatever order the
    // windows are listed in.
    for (bool changed = true; changed;) {
        changed = false;
        for (WindowHandle h : order) {
            WindowObject* w = Find(h);
            if (w && !(w->exStyle & WS_EX_TOPMOST) && topmost(w->owner)) {
                w->exStyle |= WS_EX_TOPMOST;
                changed = true;
            }
        }
    }
    // Stable, so the relative stacking inside the topmost group and inside the normal group is
    // kept.
    std::stable_partition(order.begin(), order.end(), topmost);
    // An owned window found behind its owner moves to just in front of it; owners form no cycles, so
    // this ends.
    for (size_t guard = 0; guard <= order.size() * order.size(); ++guard) {
        bool moved = false;
        for (size_t i = 0; i < order.size() && !moved; ++i) {
            WindowObject* w = Find(order[i]);
            if (!w || w->owner == WindowHandle::None)
                continue;
            // Searches for the owner only in front of the window; finding it there means the owned
            // window is behind its owner and must move.
            auto owner = std::find(order.begin(), order.begin() + static_cast<ptrdiff_t>(i), w->owner);
            if (owner == order.begin() + static_cast<ptrdiff_t>(i))
                continue;
            // Erasing index i, which lies after the owner's index, leaves that index valid, so
            // inserting there puts the window directly in front of its owner.
            WindowHandle h = order[i];
            size_t at = static_cast<size_t>(owner - order.begin());
            order.erase(order.begin() + static_cast<ptrdiff_t>(i));
            order.insert(order.begin() + static_cast<ptrdiff_t>(at), h);
            moved = true;
        }
        if (!moved)
            break;
    }
}

} // namespace detail

using namespace detail;

namespace {

// Moves a window within its sibling list according to an insert-after value.
void ApplyZOrderLocked(WindowObject* w, WindowHandle insertAfter) {
    // Siblings are the top-level list for a top-level window and the parent's child list
    // otherwise; index 0 is the front in both.
    State& s = GetState();
    std::vector<WindowHandle>* siblings = &s.topLevels;
    if (w->parent != WindowHandle::None)
        siblings = &Find(w->parent)->children;
    bool topLevel = w->parent == WindowHandle::None;
    // HWND_TOPMOST and HWND_NOTOPMOST change the topmost flag only for top-level windows; for a
    // child they act like HWND_TOP.
    if (insertAfter == HWND_TOPMOST && topLevel)
        w->exStyle |= WS_EX_TOPMOST;
    else if (insertAfter == HWND_NOTOPMOST && topLevel)
        w->exStyle &= ~WS_EX_TOPMOST;
    // The window is taken out first so that positions found below refer to the list without it.
    std::erase(*siblings, w->handle);
    auto isTopmost = [](WindowHandle h) {
        WindowObject* o = Find(h);
        return o && (o->exStyle & WS_EX_TOPMOST);
    };
    auto at = siblings->begin();
    // HWND_BOTTOM puts the window at the back.
    if (insertAfter == HWND_BOTTOM) {
        at = siblings->end();
    } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        // Topmost windows stay in front of all others.
        if (topLevel && !(w->exStyle & WS_EX_TOPMOST))
            while (at != siblings->end() && isTopmost(*at))
                ++at;
    } else {
        // Any other value is a sibling to go just behind; a handle not among the siblings puts the
        // window at the front.
        auto found = std::find(siblings->begin(), siblings->end(), insertAfter);
        at = found == siblings->end() ? siblings->begin() : found + 1;
    }
    // For a top-level window the owner rules may then move it again, or make it topmost.
    siblings->insert(at, w->handle);
    if (topLevel)
        EnforceOwnerOrderLocked();
}

} // namespace

// Changes happen under the lock, then the backend hears of them, then the procedure gets
// WM_WINDOWPOSCHANGED, and finally activation or focus moves; each later step runs without the
// lock because it can reenter the window layer.
bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width, int height,
                  unsigned flags) {
    State& s = GetState();
    unsigned changes = 0;
    // The flags reported in WINDOWPOS gain SWP_NOMOVE and SWP_NOSIZE when position or size did not
    // in fact change, so a procedure reacts only to what really changed.
    unsigned reported = flags;
    bool activate = false;
    bool hidden = false;
    {
        std::lock_guard lock(s.lock);
        WindowObject* w = FindOwned(window);
        if (!w)
            return false;
        // With SWP_NOMOVE x and y are ignored, and with SWP_NOSIZE width and height; a negative
        // width or height gives zero.
        Rect r = w->rect;
        if (!(flags & SWP_NOMOVE))
            r = OffsetRect(r, x - r.left, y - r.top);
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(width, 0);
            r.bottom = r.top + std::max(height, 0);
        }
        bool moved = r.left != w->rect.left || r.top != w->rect.top;
        bool sized = r.Width() != w->rect.Width() || r.Height() != w->rect.Height();
        if (!moved)
            reported |= SWP_NOMOVE;
        if (!sized)
            reported |= SWP_NOSIZE;
        if (moved || sized) {
            w->rect = r;
            changes |= ChangeGeometry;
        }
        if (sized) {
            // The surface follows the new client size, and an invalid area left from before is
            // clipped to it so it never points outside the surface.
            ResizeSurfaceLocked(w);
            w->invalid = IntersectRects(w->invalid, Rect{0, 0, w->surfaceWidth, w->surfaceHeight});
            if (!(flags & SWP_NOREDRAW))
                InvalidateLocked(w, nullptr, true);
        }
        if (!(flags & SWP_NOZORDER)) {
            ApplyZOrderLocked(w, insertAfter);
            changes |= ChangeZOrder;
        }
        // Showing invalidates the whole visible subtree so that everything it holds gets painted;
        // activation is decided now but done only at the end, outside the lock.
        if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
            w->style |= WS_VISIBLE;
            changes |= ChangeVisibility;
            InvalidateTreeLocked(w);
            activate = w->parent == WindowHandle::None && !(flags & SWP_NOACTIVATE) &&
                       !(w->exStyle & WS_EX_NOACTIVATE);
        } else if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
            w->style &= ~WS_VISIBLE;
            changes |= ChangeVisibility;
            hidden = true;
        }
    }
    // Called outside the lock, as the backend hooks need; a backend may move the window again from
    // there.
    if (changes)
        NotifyBackendChanged(window, changes);
    // Position and size are read again after the backend was told, so the message reports where
    // the window really is.
    WindowPos pos{window, insertAfter, 0, 0, 0, 0, reported};
    {
        std::lock_guard lock(s.lock);
        if (WindowObject* w = Find(window)) {
            pos.x = w->rect.left;
            pos.y = w->rect.top;
            pos.cx = w->rect.Width();
            pos.cy = w->rect.Height();
        }
    }
    CallProc(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LParam>(&pos));
    // The window may have been destroyed by its own procedure during WM_WINDOWPOSCHANGED.
    if (activate && IsWindow(window))
        SetActiveWindow(window);
    if (hidden) {
        // Keys must not go on reaching a window nobody sees.
        if (GetActiveWindow() == window)
            ActivateAnotherWindow(window);
        else if (WindowHandle focus = GetFocus(); focus == window || IsChild(window, focus))
            SetFocus(GetAncestor(window, GA_PARENT));
    }
    return true;
}

// HWND_TOP is ignored because SWP_NOZORDER is set; the window is neither raised nor activated.
bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) {
    return SetWindowPos(window, HWND_TOP, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Raises the window without moving or resizing it; ApplyZOrderLocked still keeps it behind topmost
// windows unless it is topmost itself.
bool BringWindowToTop(WindowHandle window) {
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Screen coordinates, children included, through WindowRectScreenLocked.
bool GetWindowRect(WindowHandle window, Rect* rect) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w || !rect)
        return false;
    *rect = WindowRectScreenLocked(w);
    return true;
}

// Always has its origin at 0,0; only the width and height of the client area tell anything.
bool GetClientRect(WindowHandle window, Rect* rect) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w || !rect)
        return false;
    Rect client = ClientRectScreenLocked(w);
    *rect = Rect{0, 0, client.Width(), client.Height()};
    return true;
}

// The inverse of ClientInsets: turns a wanted client rectangle into a window rectangle.
// {0,0,200,100} with a border and a caption becomes {-1,-24,201,101}. The menu and exStyle
// arguments have no effect.
bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool /*menu*/, uint32_t /*exStyle*/) {
    if (!rect)
        return false;
    Rect insets = ClientInsets(style);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return true;
}

// A handle of None stands for the screen, whose origin is 0,0. Points move by the difference
// between the two client origins, and that difference is returned packed by MakeLParam.
int MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, unsigned count) {
    if (!points && count != 0)
        return 0;
    std::lock_guard lock(GetState().lock);
    Point a, b;
    if (from != WindowHandle::None) {
        WindowObject* w = Find(from);
        if (!w)
            return 0;
        a = ClientOriginScreenLocked(w);
    }
    if (to != WindowHandle::None) {
        WindowObject* w = Find(to);
        if (!w)
            return 0;
        b = ClientOriginScreenLocked(w);
    }
    int dx = a.x - b.x, dy = a.y - b.y;
    for (unsigned i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MakeLParam(dx, dy));
}

// Client origin plus the point: with a client origin at (101,124), (5,5) becomes (106,129).
bool ClientToScreen(WindowHandle window, Point* point) {
    if (!IsWindow(window) || !point)
        return false;
    MapWindowPoints(window, WindowHandle::None, point, 1);
    return true;
}

bool ScreenToClient(WindowHandle window, Point* point) {
    if (!IsWindow(window) || !point)
        return false;
    MapWindowPoints(WindowHandle::None, window, point, 1);
    return true;
}

namespace {

// Minimised and hidden windows are never hit; a window region is tested in window coordinates,
// relative to the window rectangle's top-left corner.
bool HitsWindowLocked(const WindowObject* w, Point screen) {
    if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE))
        return false;
    Rect r = WindowRectScreenLocked(w);
    if (!r.Contains(screen))
        return false;
    return !w->hasRegion || w->region.Contains(Point{screen.x - r.left, screen.y - r.top});
}

// A point on the frame, outside the client area, belongs to the window itself; otherwise the first
// hit child in list order, which is the front-most, is searched in turn.
WindowHandle DeepestChildLocked(WindowObject* w, Point screen) {
    if (!ClientRectScreenLocked(w).Contains(screen))
        return w->handle;
    for (WindowHandle h : w->children) {
        WindowObject* c = Find(h);
        // A disabled child lets the point through to its parent.
        if (c && HitsWindowLocked(c, screen) && !(c->style & WS_DISABLED))
            return DeepestChildLocked(c, screen);
    }
    return w->handle;
}

} // namespace

// Searches the top-level windows front to back, so the front-most window at the point wins, then
// descends to its deepest enabled child there.
WindowHandle WindowFromPoint(Point screenPoint) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    for (WindowHandle h : s.topLevels) {
        WindowObject* w = Find(h);
        if (w && HitsWindowLocked(w, screenPoint))
            return DeepestChildLocked(w, screenPoint);
    }
    return WindowHandle::None;
}

// Looks only at direct children, in parent client coordinates, and without checking whether a
// child is visible or enabled. Outside the client area the answer is None; on the client area with
// no child there it is the parent itself.
WindowHandle ChildWindowFromPoint(WindowHandle parent, Point clientPoint) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(parent);
    if (!w)
        return WindowHandle::None;
    Rect client{0, 0, w->surfaceWidth, w->surfaceHeight};
    if (!client.Contains(clientPoint))
        return WindowHandle::None;
    for (WindowHandle h : w->children) {
        WindowObject* c = Find(h);
        if (c && c->rect.Contains(clientPoint) &&
            (!c->hasRegion ||
             c->region.Contains(Point{clientPoint.x - c->rect.left, clientPoint.y - c->rect.top})))
            return h;
    }
    return parent;
}

// Returns whether the window was visible before. The style is read under the lock and the lock
// released again, because WM_SHOWWINDOW and SetWindowPos run procedures and take the lock
// themselves.
bool ShowWindow(WindowHandle window, int command) {
    uint32_t style;
    {
        std::lock_guard lock(GetState().lock);
        WindowObject* w = FindOwned(window);
        if (!w)
            return false;
        style = w->style;
    }
    bool wasVisible = (style & WS_VISIBLE) != 0;
    bool minimized = (style & WS_MINIMIZE) != 0;
    // Marks owned windows with hiddenWithOwner when minimising so that restoring shows exactly the
    // ones the minimise hid, not ones hidden otherwise.
    auto setMinimized = [&](bool on) {
        std::vector<WindowHandle> owned;
        {
            State& s = GetState();
            std::lock_guard lock(s.lock);
            if (WindowObject* w = Find(window))
                w->style = on ? (w->style | WS_MINIMIZE) : (w->style & ~WS_MINIMIZE);
            // Owned windows go away with a minimised owner and come back when it is restored.
            for (auto& slot : s.slots) {
                if (!slot || slot->owner != window)
                    continue;
                if (on && (slot->style & WS_VISIBLE)) {
                    slot->hiddenWithOwner = true;
                    owned.push_back(slot->handle);
                } else if (!on && slot->hiddenWithOwner) {
                    slot->hiddenWithOwner = false;
                    owned.push_back(slot->handle);
                }
            }
        }
        // Shown or hidden after the lock is released, since ShowWindow takes it again.
        for (WindowHandle h : owned)
            ShowWindow(h, on ? SW_HIDE : SW_SHOWNA);
        NotifyBackendChanged(window, ChangeVisibility | ChangeStyle);
        if (on && GetActiveWindow() == window)
            ActivateAnotherWindow(window);
        // On restore WM_SIZE carries the client width and height; on minimise it carries zero.
        Rect client;
        GetClientRect(window, &client);
        CallProc(window, WM_SIZE, on ? SIZE_MINIMIZED : SIZE_RESTORED,
                 on ? 0 : MakeLParam(client.right, client.bottom));
        // The window may have gone during WM_SIZE.
        if (!on && IsWindow(window))
            SetActiveWindow(window);
    };
    switch (command) {
    // WM_SHOWWINDOW goes first so the procedure hears of the change before the window is hidden.
    case SW_HIDE:
        if (wasVisible) {
            CallProc(window, WM_SHOWWINDOW, 0, 0);
            SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        // A hidden window is first shown without activation, then minimised.
        if (!wasVisible) {
            CallProc(window, WM_SHOWWINDOW, 1, 0);
            SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                         SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (!minimized)
            setMinimized(true);
        break;
    default: {
        // SW_SHOWNA and SW_SHOWNOACTIVATE show without activating; every other command activates.
        bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
        if (!wasVisible) {
            CallProc(window, WM_SHOWWINDOW, 1, 0);
            // Showing raises a top-level window, unless it is shown without activation; a child keeps
            // its place among its siblings.
            bool keepOrder = !activate || (style & WS_CHILD);
            SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                         SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | (keepOrder ? SWP_NOZORDER : 0) |
                             (activate ? 0 : SWP_NOACTIVATE));
        }
        // Only SW_RESTORE and SW_SHOWNORMAL undo a minimise; other show commands leave a minimised
        // window minimised.
        if (minimized && (command == SW_RESTORE || command == SW_SHOWNORMAL))
            setMinimized(false);
        break;
    }
    }
    return wasVisible;
}

bool IsWindowVisible(WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    return w && IsVisibleLocked(w);
}

bool IsIconic(WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    return w && (w->style & WS_MINIMIZE);
}

// Returns whether the window was disabled before; when it is already in the requested state
// nothing is sent.
bool EnableWindow(WindowHandle window, bool enable) {
    bool wasDisabled;
    {
        std::lock_guard lock(GetState().lock);
        WindowObject* w = Find(window);
        if (!w)
            return false;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable)
            return wasDisabled;
        w->style = enable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
    }
    // A disabled window keeps neither the focus nor the mouse.
    if (!enable) {
        // Focus held by the window or any descendant is dropped, and mouse capture is released.
        if (GetFocus() == window || IsChild(window, GetFocus()))
            SetFocus(WindowHandle::None);
        if (GetCapture() == window)
            ReleaseCapture();
    }
    SendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
    NotifyBackendChanged(window, ChangeStyle);
    return wasDisabled;
}

bool IsWindowEnabled(WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    return w && !(w->style & WS_DISABLED);
}

// A null region removes the window's region; a region is in window coordinates, as in
// HitsWindowLocked.
bool SetWindowRgn(WindowHandle window, const Region* region, bool redraw) {
    {
        std::lock_guard lock(GetState().lock);
        WindowObject* w = FindOwned(window);
        if (!w)
            return false;
        w->hasRegion = region != nullptr;
        if (region)
            w->region = *region;
        if (redraw)
            InvalidateLocked(w, nullptr, true);
    }
    NotifyBackendChanged(window, ChangeRegion);
    return true;
}

// False when the window has no region; the region itself is copied only when an output is given.
bool GetWindowRgn(WindowHandle window, Region* region) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w || !w->hasRegion)
        return false;
    if (region)
        *region = w->region;
    return true;
}

// ---- invalid areas and painting ------------------------------------------------------------------

bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase) {
    // Invalidating a hidden window still records the area; see InvalidateLocked.
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w)
        return false;
    InvalidateLocked(w, rect, erase);
    return true;
}

bool ValidateRect(WindowHandle window, const Rect* rect) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w)
        return false;
    Rect& inv = w->invalid;
    if (!rect) {
        inv = Rect{};
        w->eraseNeeded = false;
        return true;
    }
    // The invalid area is kept as one rectangle: a validated band across its whole width or height
    // shrinks it; anything else leaves it (repainting a little more is harmless).
    Rect r = *rect;
    // With the invalid area {0,0,100,100}, validating {0,0,100,40} leaves {0,40,100,100}, while
    // validating {0,0,50,50} leaves it whole.
    if (r.left <= inv.left && r.right >= inv.right) {
        if (r.top <= inv.top && r.bottom > inv.top)
            inv.top = std::min(r.bottom, inv.bottom);
        else if (r.bottom >= inv.bottom && r.top < inv.bottom)
            inv.bottom = std::max(r.top, inv.top);
    } else if (r.top <= inv.top && r.bottom >= inv.bottom) {
        if (r.left <= inv.left && r.right > inv.left)
            inv.left = std::min(r.right, inv.right);
        else if (r.right >= inv.right && r.left < inv.right)
            inv.right = std::max(r.left, inv.left);
    }
    // Normalised so an area validated away reads as the all-zero Rect.
    if (inv.IsEmpty())
        inv = Rect{};
    return true;
}

// The rectangle is in client coordinates; the result tells whether anything is waiting to be
// painted.
bool GetUpdateRect(WindowHandle window, Rect* rect) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w)
        return false;
    if (rect)
        *rect = w->invalid;
    return !w->invalid.IsEmpty();
}

// Paints at once through a sent WM_PAINT, and only when something is invalid.
bool UpdateWindow(WindowHandle window) {
    if (!IsWindow(window))
        return false;
    if (GetUpdateRect(window, nullptr))
        SendMessage(window, WM_PAINT, 0, 0);
    return true;
}

bool RedrawWindow(WindowHandle window, const Rect* rect, unsigned flags) {
    if (!IsWindow(window))
        return false;
    // Collects the window and, with RDW_ALLCHILDREN, all its descendants breadth-first under one
    // lock.
    std::vector<WindowHandle> targets{window};
    if (flags & RDW_ALLCHILDREN) {
        std::lock_guard lock(GetState().lock);
        for (size_t i = 0; i < targets.size(); ++i)
            if (WindowObject* w = Find(targets[i]))
                targets.insert(targets.end(), w->children.begin(), w->children.end());
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        // The rectangle is in the window's own client coordinates, so descendants get their whole
        // client area instead.
        const Rect* area = i == 0 ? rect : nullptr;
        if (flags & RDW_INVALIDATE)
            InvalidateRect(targets[i], area, (flags & RDW_ERASE) != 0);
        else if (flags & RDW_VALIDATE)
            ValidateRect(targets[i], area);
        // Immediate painting is done only for windows of the calling thread; others paint when
        // their own thread handles WM_PAINT.
        if ((flags & RDW_UPDATENOW) && GetWindowThreadId(targets[i]) == GetCurrentThreadId())
            UpdateWindow(targets[i]);
    }
    return true;
}

// Takes the invalid area and clears it under the lock, so painting that runs meanwhile adds a new
// invalid area instead of being lost. The device context is the window handle itself.
DeviceContext BeginPaint(WindowHandle window, PaintStruct* paint) {
    bool erase;
    {
        std::lock_guard lock(GetState().lock);
        WindowObject* w = FindOwned(window);
        if (!w || !paint)
            return DeviceContext::None;
        paint->paint = w->invalid;
        erase = w->eraseNeeded;
        paint->erase = erase;
        paint->dc = static_cast<DeviceContext>(window);
        w->invalid = Rect{};
        w->eraseNeeded = false;
    }
    // A nonzero WM_ERASEBKGND result means the procedure erased the background, so erase is left
    // false for the painter.
    if (erase)
        paint->erase = SendMessage(window, WM_ERASEBKGND, static_cast<WParam>(paint->dc), 0) == 0;
    return paint->dc;
}

// Keeps no paint state: the invalid area was already cleared by BeginPaint.
bool EndPaint(WindowHandle window, const PaintStruct& /*paint*/) {
    return IsWindow(window);
}

DeviceContext GetDC(WindowHandle window) {
    return IsWindow(window) ? static_cast<DeviceContext>(window) : DeviceContext::None;
}

// Succeeds only for a context that stands for this very window.
bool ReleaseDC(WindowHandle window, DeviceContext dc) {
    return dc != DeviceContext::None && static_cast<WindowHandle>(dc) == window;
}

WindowHandle WindowFromDC(DeviceContext dc) {
    WindowHandle window = static_cast<WindowHandle>(dc);
    return IsWindow(window) ? window : WindowHandle::None;
}

namespace {

// The pixel count adds areas, so overlapping presents count twice; bounds starts from the first
// changed rectangle and then grows as a bounding box.
void Tally(detail::WindowObject& w, const Rect& changed) {
    w.presented.presents += 1;
    w.presented.pixels += static_cast<int64_t>(changed.Width()) * changed.Height();
    w.presented.bounds = w.presented.presents == 1 ? changed : UnionRects(w.presented.bounds, changed);
}

} // namespace

// Returns the tally gathered since the previous call and resets it.
PresentTally TakePresentTally(WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w)
        return {};
    PresentTally tally = w->presented;
    w->presented = {};
    return tally;
}

// Copies a block of pixels into the window's client surface, clipped twice, then tells the backend
// which surface rectangle changed.
bool PresentPixels(DeviceContext dc, int destX, int destY, const PixelView& source, int sourceX, int sourceY,
                   int width, int height) {
    WindowHandle window = static_cast<WindowHandle>(dc);
    Rect changed;
    {
        std::lock_guard lock(GetState().lock);
        WindowObject* w = Find(window);
        // Rows shorter than the image would read past it.
        if (!w || !source.pixels || width <= 0 || height <= 0 || source.stride < source.width)
            return false;
        // Clip the source rectangle to the source image, then the destination to the surface.
        Rect src = IntersectRects(Rect{sourceX, sourceY, sourceX + width, sourceY + height},
                                  Rect{0, 0, source.width, source.height});
        // Moving by destX - sourceX keeps each source pixel over the same destination pixel
        // through both clips.
        Rect dst = OffsetRect(src, destX - sourceX, destY - sourceY);
        dst = IntersectRects(dst, Rect{0, 0, w->surfaceWidth, w->surfaceHeight});
        if (dst.IsEmpty())
            return false;
        // Back from the clipped destination to the source. Source 100 wide, sourceX 0, width 20,
        // destX -5: dst {-5..15} is clipped to {0..15}, so sx = 0 - (-5 - 0) = 5.
        int sx = dst.left - (destX - sourceX), sy = dst.top - (destY - sourceY);
        for (int y = 0; y < dst.Height(); ++y)
            std::copy_n(source.pixels + static_cast<ptrdiff_t>(sy + y) * source.stride + sx, dst.Width(),
                        w->surface.begin() + static_cast<ptrdiff_t>(dst.top + y) * w->surfaceWidth +
                            dst.left);
        changed = dst;
        Tally(*w, changed);
    }
    GetDisplayBackend().SurfaceUpdated(window, changed);
    return true;
}

// Checks first, moves or resizes through SetWindowPos, then copies the pixels to the client
// surface's top-left corner; only windows with WS_EX_LAYERED are accepted.
bool UpdateLayeredWindow(WindowHandle window, const Point* position, const Size* size,
                         const PixelView* pixels, Point sourceOrigin, uint8_t constantAlpha) {
    Rect frame;
    {
        std::lock_guard lock(GetState().lock);
        WindowObject* w = FindOwned(window);
        if (!w || !(w->exStyle & WS_EX_LAYERED))
            return false;
        frame = w->rect;
        if (pixels) {
            // The pixels must cover the client area the window is about to have.
            Rect insets = ClientInsets(w->style);
            // The client size the window will have after the resize, so the check covers the new
            // size and not the current one.
            int width = (size ? size->cx : frame.Width()) - insets.left - insets.right;
            int height = (size ? size->cy : frame.Height()) - insets.top - insets.bottom;
            Rect wanted{sourceOrigin.x, sourceOrigin.y, sourceOrigin.x + width, sourceOrigin.y + height};
            if (!pixels->pixels || width < 0 || height < 0 || sourceOrigin.x < 0 || sourceOrigin.y < 0 ||
                IntersectRects(wanted, Rect{0, 0, pixels->width, pixels->height}) != wanted)
                return false;
        }
    }
    // SetWindowPos runs outside the lock because it sends WM_WINDOWPOSCHANGED.
    if (position || size) {
        unsigned flags =
            SWP_NOZORDER | SWP_NOACTIVATE | (position ? 0 : SWP_NOMOVE) | (size ? 0 : SWP_NOSIZE);
        if (!SetWindowPos(window, WindowHandle::None, position ? position->x : 0, position ? position->y : 0,
                          size ? size->cx : 0, size ? size->cy : 0, flags))
            return false;
    }
    if (!pixels)
        return true;
    Rect changed;
    {
        std::lock_guard lock(GetState().lock);
        WindowObject* w = Find(window);
        if (!w)
            return false;
        // A procedure may have resized the window again while it moved; read no further than checked.
        int rows = std::min(w->surfaceHeight, pixels->height - sourceOrigin.y);
        int columns = std::min(w->surfaceWidth, pixels->width - sourceOrigin.x);
        for (int y = 0; y < rows; ++y) {
            const uint32_t* row =
                pixels->pixels + static_cast<ptrdiff_t>(sourceOrigin.y + y) * pixels->stride + sourceOrigin.x;
            uint32_t* out = w->surface.data() + static_cast<ptrdiff_t>(y) * w->surfaceWidth;
            for (int x = 0; x < columns; ++x) {
                uint32_t pixel = row[x];
                // Below 255 every byte, alpha included, is scaled with rounding: a channel of 200
                // at alpha 128 becomes (200*128+127)/255 = 100.
                if (constantAlpha != 255) {
                    uint32_t scaled = 0;
                    for (int shift = 0; shift < 32; shift += 8)
                        scaled |= ((((pixel >> shift) & 0xFF) * constantAlpha + 127) / 255) << shift;
                    pixel = scaled;
                }
                out[x] = pixel;
            }
        }
        // The whole surface is reported as changed, even where the source covered less of it.
        changed = Rect{0, 0, w->surfaceWidth, w->surfaceHeight};
        Tally(*w, changed);
    }
    GetDisplayBackend().SurfaceUpdated(window, changed);
    return true;
}

// Copies the whole client surface, row by row, surfaceWidth pixels per row.
bool ReadClientPixels(WindowHandle window, std::vector<uint32_t>& out, int* width, int* height) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = Find(window);
    if (!w)
        return false;
    out = w->surface;
    if (width)
        *width = w->surfaceWidth;
    if (height)
        *height = w->surfaceHeight;
    return true;
}

// ---- screen --------------------------------------------------------------------------------------

int GetSystemMetrics(int index) {
    // Both are asked of the backend on every call, so values follow the backend in use; the rest
    // are fixed.
    Rect screen = GetDisplayBackend().ScreenBounds();
    Rect work = GetDisplayBackend().WorkArea();
    switch (index) {
    case SM_CXSCREEN:
        return screen.Width();
    case SM_CYSCREEN:
        return screen.Height();
    case SM_CXFULLSCREEN:
        return work.Width();
    case SM_CYFULLSCREEN:
        // The work area less one caption height.
        return work.Height() - CaptionHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return CaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    default:
        return 0;
    }
}

// Only SPI_GETWORKAREA is answered; value must point to a Rect.
bool SystemParametersInfo(unsigned action, unsigned /*param*/, void* value, unsigned /*winIni*/) {
    if (action != SPI_GETWORKAREA || !value)
        return false;
    *static_cast<Rect*>(value) = GetDisplayBackend().WorkArea();
    return true;
}

// The backend picks the monitor; by default WorkAreaAt gives the single work area.
bool GetMonitorWorkArea(Point screenPoint, Rect* area) {
    if (!area)
        return false;
    *area = GetDisplayBackend().WorkAreaAt(screenPoint);
    return true;
}

} // namespace postern::platform
