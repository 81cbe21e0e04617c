#include "platform/gtk/GtkDisplay.h"

#include "platform/gtk/Embedding.h"
#include "platform/gtk/GtkMessageBox.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/X11Screen.h"
#include "platform/text/CodePage.h"
#include "platform/window/Input.h"
#include "platform/window/InputMethod.h"
#include "platform/window/LibraryResources.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace postern::platform::gtk {

namespace {

bool IsChildWindow(WindowHandle window) {
    return (static_cast<uint32_t>(GetWindowLongPtr(window, GWL_STYLE)) & WS_CHILD) != 0;
}

WindowHandle TopLevelOf(WindowHandle window) {
    WindowHandle root = GetAncestor(window, GA_ROOT);
    return root == WindowHandle::None ? window : root;
}

// The region a window's X shape takes, in window coordinates: one rectangle per row, so that it
// holds exactly the pixels the window layer hits and draws.
cairo_region_t* RegionToCairo(const Region& region, int width, int height) {
    cairo_region_t* out = cairo_region_create();
    Rect b = IntersectRects(region.bounds, Rect{0, 0, width, height});
    for (int y = b.top; y < b.bottom; ++y) {
        int x = b.left;
        while (x < b.right && !region.Contains(Point{x, y}))
            ++x;
        int end = x;
        while (end < b.right && region.Contains(Point{end, y}))
            ++end;
        if (end > x) {
            cairo_rectangle_int_t row{x, y, end - x, 1};
            cairo_region_union_rectangle(out, &row);
        }
    }
    return out;
}

class GtkBackend;

// One top-level window of the layer as shown on the display.
struct Shown {
    GtkBackend* backend = nullptr;
    WindowHandle window = WindowHandle::None;
    GtkWidget* top = nullptr;
    GtkWidget* area = nullptr; // input and drawing: a bare top-level reports clicks twice
    GtkIMContext* im = nullptr;
    cairo_surface_t* backing = nullptr; // the composed window, premultiplied BGRA
    cairo_region_t* dirty = nullptr;    // presented pixels not yet painted (window coordinates)
    Rect rect;                          // where the layer has it, screen coordinates
    bool layered = false;
    bool visible = false;
    std::map<uint16_t, unsigned> pressedKeys; // hardware keycode -> virtual key sent down
    unsigned filteringKeyval = 0;             // the key being handed to the input method
    bool filtering = false;
    std::vector<std::function<void()>> afterKey; // what the input method did with the key being filtered
    bool iconified = false;                      // asked of the window manager
    bool imOpen = true;
    bool composing = false;
    bool hasFocus = false;
};

// Changes the backend makes known to itself through WindowChanged's deferral.
constexpr unsigned ChangeInputMethod = 0x10000;

class GtkBackend final : public DisplayBackend {
public:
    GtkBackend() : uiThread_(std::this_thread::get_id()) {
        // The lock keys' state is read at start and on focus-in; while a window of ours has the keyboard
        // the key messages toggle it themselves (the keymap's own notice would toggle it twice).
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
        InputLockKeyState(VK_CAPITAL, gdk_keymap_get_caps_lock_state(keymap));
        InputLockKeyState(VK_NUMLOCK, gdk_keymap_get_num_lock_state(keymap));
        ReadMonitors();
        GdkScreen* screen = gdk_screen_get_default();
        g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer self) {
                             static_cast<GtkBackend*>(self)->ReadMonitors();
                         }),
                         this);
        g_signal_connect(screen, "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer self) {
                             static_cast<GtkBackend*>(self)->CompositingChanged();
                         }),
                         this);
    }

    const char* Name() const override { return "gtk"; }

    Rect ScreenBounds() const override {
        std::lock_guard lock(lock_);
        return screen_;
    }
    Rect WorkArea() const override {
        std::lock_guard lock(lock_);
        return monitors_.empty() ? screen_ : monitors_.front().work;
    }
    Rect WorkAreaAt(Point p) const override {
        std::lock_guard lock(lock_);
        if (monitors_.empty())
            return screen_;
        const Monitor* best = &monitors_.front();
        long bestDistance = -1;
        for (const Monitor& m : monitors_) {
            long dx = p.x < m.bounds.left     ? m.bounds.left - p.x
                      : p.x >= m.bounds.right ? p.x - m.bounds.right + 1
                                              : 0;
            long dy = p.y < m.bounds.top       ? m.bounds.top - p.y
                      : p.y >= m.bounds.bottom ? p.y - m.bounds.bottom + 1
                                               : 0;
            long d = dx * dx + dy * dy;
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = &m;
            }
        }
        return best->work;
    }

    void WindowCreated(WindowHandle window) override { Changed(window, ~0u); }
    void WindowDestroyed(WindowHandle window) override {
        if (!OnUiThread()) {
            Defer(window, ~0u);
            return;
        }
        Forget(window);
    }
    void WindowChanged(WindowHandle window, unsigned changes) override { Changed(window, changes); }
    void SurfaceUpdated(WindowHandle window, const Rect& area) override;
    void CursorChanged(CursorHandle cursor) override;
    void CaptureChanged(WindowHandle window) override;
    bool BeginWindowMove(WindowHandle window) override;
    bool SetClipboardText(const std::optional<std::string>& text) override;
    bool GetClipboardText(std::optional<std::string>& text) override;
    void InputMethodChanged(WindowHandle window) override { Changed(window, ChangeInputMethod); }

    void PumpEvents() override;
    bool WaitsOnDescriptors() const override { return true; }
    void WaitForEvents(const WakeDescriptor& wake, int timeoutMs) override;
    bool CaptureScreen(std::vector<uint32_t>& pixels, int& width, int& height) override;

    // Signal handlers.
    void Realized(Shown& shown);
    void Configured(Shown& shown, const GdkEventConfigure& event);
    gboolean Draw(Shown& shown, cairo_t* cr);
    int MessageBoxFor(const MessageBoxRequest& request);
    gboolean Key(Shown& shown, GdkEventKey* event);
    void Committed(Shown& shown, const char* text);
    void Preedit(Shown& shown, CompositionStage stage);
    void Button(GdkEventButton* event);
    void Left(GdkEventCrossing* event);
    void StateChanged(Shown& shown, const GdkEventWindowState& event);
    void Focused(Shown& shown, bool in);

private:
    struct Monitor {
        Rect bounds;
        Rect work;
    };

    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }
    void Changed(WindowHandle window, unsigned changes);
    void Defer(WindowHandle window, unsigned changes) {
        {
            std::lock_guard lock(lock_);
            deferred_[window] |= changes;
        }
        g_main_context_wakeup(nullptr);
    }
    void ApplyDeferred();
    void Sync(WindowHandle topLevel, unsigned changes);
    Shown& Show(WindowHandle window);
    void Forget(WindowHandle window);
    void ApplyShape(Shown& shown);
    void ApplyInputMethod(Shown& shown);
    void PaintDirty();
    void ComposeRectangles(Shown& shown, cairo_t* cr);
    void Restack();
    void Compose(Shown& shown, const Rect& area);
    void ReadMonitors();
    void CompositingChanged();

    std::thread::id uiThread_;
    mutable std::mutex lock_; // guards screen_, monitors_ and deferred_
    Rect screen_;
    std::vector<Monitor> monitors_;
    std::map<WindowHandle, unsigned> deferred_;
    std::map<WindowHandle, std::unique_ptr<Shown>> shown_; // UI thread only
    GdkCursor* CursorFor(CursorHandle cursor);

    WindowHandle grabbed_ = WindowHandle::None;
    bool moveGrab_ = false; // grabbed_ is held for a move the layer makes, until the button comes up
    guint32 lastPressTime_ = GDK_CURRENT_TIME;
    double smoothScroll_ = 0;
    std::map<CursorHandle, GdkCursor*> cursors_; // made once, kept for the process
};

Rect FromGdk(const GdkRectangle& r) {
    return Rect{r.x, r.y, r.x + r.width, r.y + r.height};
}

void GtkBackend::ReadMonitors() {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> monitors;
    Rect screen;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry, work;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work);
        Monitor m{FromGdk(geometry), FromGdk(work)};
        // The primary monitor first: WorkArea answers with it.
        if (monitor == primary)
            monitors.insert(monitors.begin(), m);
        else
            monitors.push_back(m);
        screen = UnionRects(screen, m.bounds);
    }
    std::lock_guard lock(lock_);
    screen_ = screen;
    monitors_ = std::move(monitors);
}

void GtkBackend::Changed(WindowHandle window, unsigned changes) {
    if (!OnUiThread()) {
        Defer(window, changes);
        return;
    }
    if (!IsWindow(window)) {
        Forget(window);
        return;
    }
    if (IsChildWindow(window)) {
        // Children are drawn into their top-level window.
        WindowHandle top = TopLevelOf(window);
        auto it = shown_.find(top);
        if (it != shown_.end() && it->second->top)
            gtk_widget_queue_draw(it->second->area);
        if (changes & ChangeParent)
            Forget(window);
        ChildChanged(window);
        return;
    }
    if (changes != ChangeInputMethod)
        Sync(window, changes);
    if (changes & ChangeInputMethod) {
        auto it = shown_.find(window);
        if (it != shown_.end())
            ApplyInputMethod(*it->second);
    }
}

void GtkBackend::ApplyDeferred() {
    std::map<WindowHandle, unsigned> work;
    {
        std::lock_guard lock(lock_);
        work.swap(deferred_);
    }
    for (auto [window, changes] : work)
        Changed(window, changes);
}

Shown& GtkBackend::Show(WindowHandle window) {
    auto& slot = shown_[window];
    if (slot)
        return *slot;
    slot = std::make_unique<Shown>();
    Shown& shown = *slot;
    shown.backend = this;
    shown.window = window;
    uint32_t style = static_cast<uint32_t>(GetWindowLongPtr(window, GWL_STYLE));
    uint32_t exStyle = static_cast<uint32_t>(GetWindowLongPtr(window, GWL_EXSTYLE));
    WindowHandle owner = GetWindow(window, GW_OWNER);
    // Pop-ups that are never activated (lists, balloons: no-activate, or owned tool windows) land
    // exactly where asked and never take the focus from the window they belong to: override-redirect.
    // Everything else, an owned pop-up such as the login window included, is an undecorated top-level
    // that a window manager places, focuses, moves and minimises.
    bool overrideRedirect =
        (style & WS_POPUP) &&
        ((exStyle & WS_EX_NOACTIVATE) || (owner != WindowHandle::None && (exStyle & WS_EX_TOOLWINDOW)));
    shown.top = gtk_window_new(overrideRedirect ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    GtkWindow* top = GTK_WINDOW(shown.top);
    gtk_window_set_decorated(top, FALSE);
    gtk_window_set_resizable(top, FALSE);
    gtk_widget_set_app_paintable(shown.top, TRUE);
    shown.layered = (exStyle & WS_EX_LAYERED) != 0;
    if (shown.layered) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(shown.top)))
            gtk_widget_set_visual(shown.top, rgba);
    }
    if (owner != WindowHandle::None) {
        auto it = shown_.find(TopLevelOf(owner));
        if (it != shown_.end() && it->second->top)
            gtk_window_set_transient_for(top, GTK_WINDOW(it->second->top));
    }
    if (exStyle & WS_EX_NOACTIVATE)
        gtk_window_set_accept_focus(top, FALSE);

    std::string title;
    AnsiToUtf8(GetWindowText(window), title);
    gtk_window_set_title(top, title.c_str());

    shown.area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(shown.area, TRUE);
    gtk_widget_add_events(shown.area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                          GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                          GDK_LEAVE_NOTIFY_MASK);
    // A fixed container, so that embedded widgets (web views) can sit above the drawing area.
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(shown.top), fixed);
    gtk_fixed_put(GTK_FIXED(fixed), shown.area, 0, 0);
    gtk_widget_show(fixed);
    gtk_widget_add_events(shown.top, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                         GDK_STRUCTURE_MASK);

    shown.im = gtk_im_multicontext_new();
    // The input method shows its composition in a window of its own at the cursor location (the
    // composition window of the layer's context), as the text edits expect; they draw none.
    gtk_im_context_set_use_preedit(shown.im, FALSE);
    g_signal_connect(shown.im, "preedit-start", G_CALLBACK(+[](GtkIMContext*, gpointer data) {
                         auto* s = static_cast<Shown*>(data);
                         s->backend->Preedit(*s, CompositionStage::Start);
                     }),
                     &shown);
    g_signal_connect(shown.im, "preedit-changed", G_CALLBACK(+[](GtkIMContext*, gpointer data) {
                         auto* s = static_cast<Shown*>(data);
                         s->backend->Preedit(*s, CompositionStage::Changed);
                     }),
                     &shown);
    g_signal_connect(shown.im, "preedit-end", G_CALLBACK(+[](GtkIMContext*, gpointer data) {
                         auto* s = static_cast<Shown*>(data);
                         s->backend->Preedit(*s, CompositionStage::End);
                     }),
                     &shown);
    g_signal_connect(shown.im, "commit", G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer data) {
                         auto* s = static_cast<Shown*>(data);
                         s->backend->Committed(*s, text);
                     }),
                     &shown);

    g_signal_connect_after(shown.top, "realize", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                               auto* s = static_cast<Shown*>(data);
                               s->backend->Realized(*s);
                           }),
                           &shown);
    g_signal_connect(shown.top, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer data) {
                         auto* s = static_cast<Shown*>(data);
                         s->backend->Configured(*s, *e);
                         return FALSE;
                     }),
                     &shown);
    g_signal_connect(shown.top, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                         // The window manager's close button: the procedure decides.
                         PostMessage(static_cast<Shown*>(data)->window, WM_CLOSE, 0, 0);
                         return TRUE;
                     }),
                     &shown);
    g_signal_connect(shown.area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) {
                         auto* s = static_cast<Shown*>(data);
                         return s->backend->Draw(*s, cr);
                     }),
                     &shown);
    auto key = +[](GtkWidget*, GdkEventKey* e, gpointer data) {
        auto* s = static_cast<Shown*>(data);
        return s->backend->Key(*s, e);
    };
    g_signal_connect(shown.top, "key-press-event", G_CALLBACK(key), &shown);
    g_signal_connect(shown.top, "key-release-event", G_CALLBACK(key), &shown);
    g_signal_connect(shown.top, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                         auto* s = static_cast<Shown*>(data);
                         s->backend->Focused(*s, true);
                         return FALSE;
                     }),
                     &shown);
    g_signal_connect(shown.top, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                         auto* s = static_cast<Shown*>(data);
                         s->backend->Focused(*s, false);
                         return FALSE;
                     }),
                     &shown);
    g_signal_connect(shown.area, "motion-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventMotion* e, gpointer) {
                         InputMouseMove(static_cast<int>(e->x_root), static_cast<int>(e->y_root));
                         return TRUE;
                     }),
                     nullptr);
    auto button = +[](GtkWidget*, GdkEventButton* e, gpointer data) {
        static_cast<GtkBackend*>(data)->Button(e);
        return TRUE;
    };
    g_signal_connect(shown.area, "button-press-event", G_CALLBACK(button), this);
    g_signal_connect(shown.area, "button-release-event", G_CALLBACK(button), this);
    g_signal_connect(shown.area, "leave-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventCrossing* e, gpointer data) {
                         static_cast<GtkBackend*>(data)->Left(e);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(shown.top, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) {
                         auto* s = static_cast<Shown*>(data);
                         s->backend->StateChanged(*s, *e);
                         return FALSE;
                     }),
                     &shown);
    g_signal_connect(shown.area, "scroll-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventScroll* e, gpointer data) {
                         auto* self = static_cast<GtkBackend*>(data);
                         if (e->direction == GDK_SCROLL_UP)
                             InputMouseWheel(WHEEL_DELTA);
                         else if (e->direction == GDK_SCROLL_DOWN)
                             InputMouseWheel(-WHEEL_DELTA);
                         else if (e->direction == GDK_SCROLL_SMOOTH) {
                             // Touchpads scroll in fractions of a notch; whole notches are passed on.
                             self->smoothScroll_ -= e->delta_y;
                             int notches = static_cast<int>(self->smoothScroll_);
                             if (notches != 0) {
                                 self->smoothScroll_ -= notches;
                                 InputMouseWheel(notches * WHEEL_DELTA);
                             }
                         }
                         return TRUE;
                     }),
                     this);
    gtk_widget_show(shown.area);
    TopLevelShown(window, GTK_FIXED(fixed), shown.area);
    return shown;
}

void GtkBackend::Forget(WindowHandle window) {
    auto it = shown_.find(window);
    if (it == shown_.end())
        return;
    Shown& shown = *it->second;
    if (grabbed_ == window) {
        gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
        grabbed_ = WindowHandle::None;
    }
    if (shown.im) {
        gtk_im_context_set_client_window(shown.im, nullptr);
        g_object_unref(shown.im);
    }
    TopLevelGone(window);
    if (shown.top)
        gtk_widget_destroy(shown.top);
    if (shown.backing)
        cairo_surface_destroy(shown.backing);
    if (shown.dirty)
        cairo_region_destroy(shown.dirty);
    shown_.erase(it);
}

void GtkBackend::Sync(WindowHandle window, unsigned changes) {
    // A window manager iconifies a minimised window (it stays mapped for the task bar); without one
    // nothing would take it off the screen, so it is hidden.
    bool iconic = IsIconic(window);
    bool iconify = iconic && IsWindowVisible(window) && WindowManagerMovesWindows();
    bool visible = IsWindowVisible(window) && (!iconic || iconify);
    auto it = shown_.find(window);
    if (!visible && it == shown_.end())
        return;
    if (changes & ChangeStyle) {
        // Window kind and visual are fixed when a GTK window is realised: a new style makes a new one.
        uint32_t exStyle = static_cast<uint32_t>(GetWindowLongPtr(window, GWL_EXSTYLE));
        if (it != shown_.end() && it->second->layered != ((exStyle & WS_EX_LAYERED) != 0)) {
            Forget(window);
            it = shown_.end();
            if (!visible)
                return;
        }
    }
    Shown& shown = it == shown_.end() ? Show(window) : *it->second;
    Rect rect;
    GetWindowRect(window, &rect);
    bool resized = rect.Width() != shown.rect.Width() || rect.Height() != shown.rect.Height();
    if (resized || !shown.backing) {
        if (shown.backing)
            cairo_surface_destroy(shown.backing);
        shown.backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(rect.Width(), 1),
                                                   std::max(rect.Height(), 1));
        gtk_widget_set_size_request(shown.area, std::max(rect.Width(), 1), std::max(rect.Height(), 1));
        gtk_window_resize(GTK_WINDOW(shown.top), std::max(rect.Width(), 1), std::max(rect.Height(), 1));
    }
    if (rect.left != shown.rect.left || rect.top != shown.rect.top || !shown.visible)
        gtk_window_move(GTK_WINDOW(shown.top), rect.left, rect.top);
    shown.rect = rect;
    if (changes & ChangeText) {
        std::string utf8;
        AnsiToUtf8(GetWindowText(window), utf8);
        gtk_window_set_title(GTK_WINDOW(shown.top), utf8.c_str());
    }
    if (visible != shown.visible) {
        shown.visible = visible;
        if (visible) {
            // A window shown again keeps the place GTK last mapped it at, whatever it was moved to
            // while hidden (a balloon's text window would stay where it was first shown): its X
            // window goes there before it is mapped, and GTK is told again once it is.
            if (GdkWindow* realized = gtk_widget_get_window(shown.top))
                gdk_window_move(realized, rect.left, rect.top);
            gtk_widget_show(shown.top);
            gtk_window_move(GTK_WINDOW(shown.top), rect.left, rect.top);
        } else {
            gtk_widget_hide(shown.top);
        }
    }
    if (iconify != shown.iconified) {
        shown.iconified = iconify;
        if (iconify)
            gtk_window_iconify(GTK_WINDOW(shown.top));
        else
            gtk_window_deiconify(GTK_WINDOW(shown.top));
    }
    if (resized || (changes & (ChangeRegion | ChangeGeometry)))
        ApplyShape(shown);
    if (changes & (ChangeZOrder | ChangeVisibility))
        Restack();
    gtk_widget_queue_draw(shown.area);
}

void GtkBackend::ApplyShape(Shown& shown) {
    if (!gtk_widget_get_realized(shown.top))
        return; // realize applies it
    int width = shown.rect.Width(), height = shown.rect.Height();
    Region region;
    cairo_region_t* shape = nullptr;
    if (GetWindowRgn(shown.window, &region))
        shape = RegionToCairo(region, width, height);
    if (shown.layered && !gdk_screen_is_composited(gtk_widget_get_screen(shown.top)) && shown.backing) {
        // Without a compositor nothing blends: show the pixels that are not fully transparent.
        Compose(shown, Rect{0, 0, width, height});
        cairo_surface_flush(shown.backing);
        cairo_region_t* opaque = cairo_region_create();
        const unsigned char* data = cairo_image_surface_get_data(shown.backing);
        int stride = cairo_image_surface_get_stride(shown.backing);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            int x = 0;
            while (x < width) {
                while (x < width && (row[x] >> 24) == 0)
                    ++x;
                int start = x;
                while (x < width && (row[x] >> 24) != 0)
                    ++x;
                if (x > start) {
                    cairo_rectangle_int_t run{start, y, x - start, 1};
                    cairo_region_union_rectangle(opaque, &run);
                }
            }
        }
        if (shape) {
            cairo_region_intersect(shape, opaque);
            cairo_region_destroy(opaque);
        } else
            shape = opaque;
    }
    gtk_widget_shape_combine_region(shown.top, shape);
    if (shape)
        cairo_region_destroy(shape);
}

void GtkBackend::Restack() {
    // The layer's order is the one that counts (activation, topmost windows): raise every shown
    // window, back to front.
    std::vector<GdkWindow*> frontToBack;
    for (WindowHandle w = GetTopWindow(WindowHandle::None); w != WindowHandle::None;
         w = GetWindow(w, GW_HWNDNEXT)) {
        auto it = shown_.find(w);
        if (it != shown_.end() && it->second->visible && gtk_widget_get_realized(it->second->top))
            frontToBack.push_back(gtk_widget_get_window(it->second->top));
    }
    for (auto it = frontToBack.rbegin(); it != frontToBack.rend(); ++it)
        gdk_window_raise(*it);
}

void GtkBackend::CompositingChanged() {
    for (auto& [window, shown] : shown_)
        if (shown->layered)
            ApplyShape(*shown);
}

void GtkBackend::Realized(Shown& shown) {
    gtk_im_context_set_client_window(shown.im, gtk_widget_get_window(shown.top));
    ApplyShape(shown);
    ApplyInputMethod(shown);
}

void GtkBackend::ApplyInputMethod(Shown& shown) {
    ImeContext context = ImmGetContext(shown.window);
    bool open = ImmGetOpenStatus(context);
    if (open != shown.imOpen) {
        shown.imOpen = open;
        if (!open) {
            // Closed (a password field has the focus): whatever is being composed is dropped, and
            // the input method is told the window no longer takes its text, so it shows nothing.
            gtk_im_context_reset(shown.im);
            if (shown.hasFocus)
                gtk_im_context_focus_out(shown.im);
            if (shown.composing)
                Preedit(shown, CompositionStage::End);
        } else if (shown.hasFocus) {
            gtk_im_context_focus_in(shown.im);
        }
    }
    CompositionForm form;
    if (ImmGetCompositionWindow(context, &form) && form.style != CFS_DEFAULT) {
        // The composition window follows the caret: the input method places its window below it.
        LogFont font;
        int height = ImmGetCompositionFontA(context, &font) && font.height != 0 ? std::abs(font.height) : 16;
        GdkRectangle caret{form.currentPos.x - shown.rect.left, form.currentPos.y - shown.rect.top, 1,
                           height};
        gtk_im_context_set_cursor_location(shown.im, &caret);
    }
}

void GtkBackend::Configured(Shown& shown, const GdkEventConfigure& event) {
    // Moves made by the window manager become the layer's own, so the procedure hears of them.
    // Only the window manager's notices (sent events, in root coordinates) count: GTK's own configure
    // events may carry a position from before our move was applied, which would move the window back.
    if (!event.send_event)
        return;
    Rect now{event.x, event.y, event.x + event.width, event.y + event.height};
    if (now.left == shown.rect.left && now.top == shown.rect.top)
        return;
    if (GetWindowThreadId(shown.window) != GetCurrentThreadId())
        return;
    shown.rect.right += now.left - shown.rect.left;
    shown.rect.bottom += now.top - shown.rect.top;
    shown.rect.left = now.left;
    shown.rect.top = now.top;
    SetWindowPos(shown.window, WindowHandle::None, now.left, now.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void GtkBackend::Compose(Shown& shown, const Rect& area) {
    Rect clip = IntersectRects(area, Rect{0, 0, shown.rect.Width(), shown.rect.Height()});
    if (clip.IsEmpty() || !shown.backing)
        return;
    cairo_surface_flush(shown.backing);
    auto* base = cairo_image_surface_get_data(shown.backing);
    int stride = cairo_image_surface_get_stride(shown.backing);
    auto row = [&](int x, int y) {
        return reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * stride) + x;
    };
    for (int y = clip.top; y < clip.bottom; ++y)
        std::fill_n(row(clip.left, y), clip.Width(), shown.layered ? 0u : 0xFF000000u);
    Rect screenClip = OffsetRect(clip, shown.rect.left, shown.rect.top);
    // Only the windows of this top-level, and only their pixels inside the area.
    std::vector<WindowSnapshot> shots = SnapshotWindowArea(shown.window, screenClip);
    // The top-level's own region is the X shape already: only children's regions are tested here.
    size_t ownRegions = shots.empty() ? 0 : shots.front().regions.size();
    for (const WindowSnapshot& shot : shots) {
        bool layered = (shot.exStyle & WS_EX_LAYERED) != 0;
        uint32_t opaque = layered ? 0 : 0xFF000000u;
        const Rect& part = shot.pixelsRect;
        int width = part.Width();
        for (int y = part.top; y < part.bottom; ++y) {
            const uint32_t* src = shot.pixels.data() + static_cast<size_t>(y - part.top) * width;
            uint32_t* out = row(part.left - shown.rect.left, y - shown.rect.top);
            if (shot.regions.size() == ownRegions) {
                for (int x = 0; x < width; ++x)
                    out[x] = src[x] | opaque;
                continue;
            }
            for (int x = 0; x < width; ++x) {
                bool inside = true;
                for (size_t r = ownRegions; r < shot.regions.size() && inside; ++r)
                    inside = shot.regions[r].Contains(Point{part.left + x, y});
                if (inside)
                    out[x] = src[x] | opaque;
            }
        }
    }
    cairo_surface_mark_dirty_rectangle(shown.backing, clip.left, clip.top, clip.Width(), clip.Height());
}

void GtkBackend::PaintDirty() {
    for (auto& [window, shownPtr] : shown_) {
        Shown& shown = *shownPtr;
        if (!shown.dirty)
            continue;
        cairo_region_t* dirty = std::exchange(shown.dirty, nullptr);
        GdkWindow* target = gtk_widget_get_window(shown.top);
        if (!shown.visible || !target || !gtk_widget_get_mapped(shown.top)) {
            cairo_region_destroy(dirty); // showing it draws everything
            continue;
        }
        // An embedded web view paints its own pixels; ours would cover it until it next redraws.
        SubtractEmbedded(shown.window, dirty);
        if (cairo_region_is_empty(dirty)) {
            cairo_region_destroy(dirty);
            continue;
        }
        GdkDrawingContext* context = gdk_window_begin_draw_frame(target, dirty);
        if (context) {
            cairo_t* cr = gdk_drawing_context_get_cairo_context(context);
            ComposeRectangles(shown, cr);
            gdk_window_end_draw_frame(target, context);
        }
        cairo_region_destroy(dirty);
    }
}

gboolean GtkBackend::Draw(Shown& shown, cairo_t* cr) {
    ComposeRectangles(shown, cr);
    return TRUE;
}

void GtkBackend::ComposeRectangles(Shown& shown, cairo_t* cr) {
    // The clip is the union of the rectangles to paint: compose those, not their bounding box.
    cairo_rectangle_list_t* rectangles = cairo_copy_clip_rectangle_list(cr);
    if (rectangles->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < rectangles->num_rectangles; ++i) {
            const cairo_rectangle_t& r = rectangles->rectangles[i];
            Compose(shown,
                    Rect{static_cast<int>(r.x), static_cast<int>(r.y),
                         static_cast<int>(r.x + r.width + 0.999), static_cast<int>(r.y + r.height + 0.999)});
        }
    } else {
        double x1, y1, x2, y2;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        Compose(shown, Rect{static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 + 0.999),
                            static_cast<int>(y2 + 0.999)});
    }
    cairo_rectangle_list_destroy(rectangles);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, shown.backing, 0, 0);
    cairo_paint(cr);
}

void GtkBackend::SurfaceUpdated(WindowHandle window, const Rect& area) {
    if (!OnUiThread()) {
        Defer(window, 0);
        return;
    }
    WindowHandle top = TopLevelOf(window);
    auto it = shown_.find(top);
    if (it == shown_.end() || !it->second->visible)
        return;
    Shown& shown = *it->second;
    // Only the changed rectangles are painted, all of them at once when the thread next looks for
    // messages (PaintDirty): a frame of the toolkit presents many, and GTK's own frame clock would
    // only add a wait and a wake-up.
    Point origin{area.left, area.top};
    ClientToScreen(window, &origin);
    cairo_rectangle_int_t changed{origin.x - shown.rect.left, origin.y - shown.rect.top, area.Width(),
                                  area.Height()};
    if (changed.width > 0 && changed.height > 0) {
        if (!shown.dirty)
            shown.dirty = cairo_region_create();
        cairo_region_union_rectangle(shown.dirty, &changed);
    }
    if (shown.layered && !gdk_screen_is_composited(gtk_widget_get_screen(shown.top)))
        ApplyShape(shown); // the alpha may have changed what shows
}

gboolean GtkBackend::Key(Shown& shown, GdkEventKey* event) {
    // An embedded web view that holds the keyboard gets its keys from GTK.
    if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(shown.top)); focus && focus != shown.area)
        return FALSE;
    bool down = event->type == GDK_KEY_PRESS;
    unsigned vk = 0;
    if (down)
        vk = VirtualKeyFromKeyval(event->keyval);
    else {
        // Shift+Z goes down as 'Z' and comes up as 'z': the key is the one the keycode pressed.
        auto it = shown.pressedKeys.find(event->hardware_keycode);
        if (it != shown.pressedKeys.end()) {
            vk = it->second;
            shown.pressedKeys.erase(it);
        }
    }
    // A closed input method never sees the keys: they stay plain keys.
    bool composingBefore = shown.composing;
    gboolean filtered = FALSE;
    if (shown.imOpen) {
        shown.filteringKeyval = vk ? event->keyval : 0;
        shown.filtering = true;
        filtered = gtk_im_context_filter_keypress(shown.im, event);
        shown.filtering = false;
        shown.filteringKeyval = 0;
    }
    // A key the input method took for its composition is no character of its own.
    if (down && vk && filtered && (composingBefore || shown.composing))
        vk = VK_PROCESSKEY;
    if (vk) {
        if (down)
            shown.pressedKeys[event->hardware_keycode] = vk;
        InputKey(vk, down);
    }
    // What the key made the input method do comes after the key itself.
    std::vector<std::function<void()>> after;
    after.swap(shown.afterKey);
    for (auto& action : after)
        action();
    return TRUE;
}

void GtkBackend::Preedit(Shown& shown, CompositionStage stage) {
    if (stage == CompositionStage::Start) {
        if (shown.composing)
            return;
        shown.composing = true;
    } else if (!shown.composing) {
        return; // a change or an end without a start: nothing was announced
    } else if (stage == CompositionStage::End) {
        shown.composing = false;
    }
    if (shown.filtering)
        shown.afterKey.push_back([stage] { InputComposition(stage); });
    else
        InputComposition(stage);
}

void GtkBackend::Committed(Shown& shown, const char* text) {
    // A plain key's own character comes from the key message (the layer translates it); anything an
    // input method composed or a key without a virtual key typed arrives as committed text.
    if (shown.filteringKeyval) {
        char own[8] = {};
        gunichar c = gdk_keyval_to_unicode(shown.filteringKeyval);
        if (c)
            g_unichar_to_utf8(c, own);
        if (c && std::strcmp(own, text) == 0)
            return;
    }
    // Characters the code page cannot hold arrive as such (WM_UNICHAR), never as a '?' typed.
    std::string utf8 = text;
    if (shown.filtering)
        shown.afterKey.push_back([utf8] { InputUnicodeText(utf8); });
    else
        InputUnicodeText(utf8);
}

void GtkBackend::Focused(Shown& shown, bool in) {
    shown.hasFocus = in;
    if (in) {
        if (shown.imOpen)
            gtk_im_context_focus_in(shown.im);
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
        // A toggle made while another program had the keyboard.
        InputLockKeyState(VK_CAPITAL, gdk_keymap_get_caps_lock_state(keymap));
        InputLockKeyState(VK_NUMLOCK, gdk_keymap_get_num_lock_state(keymap));
        // A pop-up that is never activated (a drop-down list, a balloon) is told it has the focus when
        // the pointer comes into it (no window manager: the focus follows the pointer) or when it
        // grabs the pointer; activating it would take the focus from the field it belongs to.
        bool activates = (GetWindowLongPtr(shown.window, GWL_EXSTYLE) & WS_EX_NOACTIVATE) == 0;
        if (activates && GetWindowThreadId(shown.window) == GetCurrentThreadId() &&
            GetActiveWindow() != shown.window)
            SetActiveWindow(shown.window);
    } else {
        if (shown.imOpen)
            gtk_im_context_focus_out(shown.im);
        // Keys released elsewhere never come back to us.
        for (auto [code, vk] : shown.pressedKeys)
            InputKey(vk, false);
        shown.pressedKeys.clear();
    }
}

void GtkBackend::StateChanged(Shown& shown, const GdkEventWindowState& event) {
    // Iconified or restored from the task bar: the layer's window follows, on its own thread. Only a
    // window manager does that; without one GDK reports our own hiding as iconified, and following
    // that (late, after a restore) would minimise and restore the window for ever.
    if (!(event.changed_mask & GDK_WINDOW_STATE_ICONIFIED) || !WindowManagerMovesWindows())
        return;
    bool iconified = (event.new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (iconified == shown.iconified) // what we asked for
        return;
    shown.iconified = iconified;
    if (iconified == IsIconic(shown.window) || GetWindowThreadId(shown.window) != GetCurrentThreadId())
        return;
    ShowWindow(shown.window, iconified ? SW_MINIMIZE : SW_RESTORE);
}

void GtkBackend::Button(GdkEventButton* e) {
    // Double and triple clicks are told apart by the window layer from the single presses.
    if ((e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) || e->button > 3)
        return;
    MouseButton which = e->button == 3   ? MouseButton::Right
                        : e->button == 2 ? MouseButton::Middle
                                         : MouseButton::Left;
    bool down = e->type == GDK_BUTTON_PRESS;
    if (down)
        lastPressTime_ = e->time;
    InputMouseMove(static_cast<int>(e->x_root), static_cast<int>(e->y_root));
    InputMouseButton(which, down);
    if (!down && which == MouseButton::Left && moveGrab_) {
        moveGrab_ = false;
        if (grabbed_ != WindowHandle::None && GetCapture() == WindowHandle::None) {
            gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
            grabbed_ = WindowHandle::None;
        }
    }
}

void GtkBackend::Left(GdkEventCrossing* e) {
    // The pointer went to another program's window or the desktop: the layer's pointer position is
    // the one outside, so a frame's "is the mouse still over us" test sees it leave.
    if (e->mode != GDK_CROSSING_NORMAL || e->detail == GDK_NOTIFY_INFERIOR || grabbed_ != WindowHandle::None)
        return;
    InputMouseMove(static_cast<int>(e->x_root), static_cast<int>(e->y_root));
}

bool GtkBackend::BeginWindowMove(WindowHandle window) {
    if (!OnUiThread())
        return false;
    auto it = shown_.find(TopLevelOf(window));
    if (it == shown_.end() || !gtk_widget_get_realized(it->second->top))
        return false;
    Shown& shown = *it->second;
    Point pointer;
    GetCursorPos(&pointer);
    if (WindowManagerMovesWindows()) {
        // The window manager moves it (snapping, edges, its own feedback) and reports where it went.
        gtk_window_begin_move_drag(GTK_WINDOW(shown.top), 1, pointer.x, pointer.y, lastPressTime_);
        return true;
    }
    // The layer moves it; the pointer is grabbed so that moves faster than the window still reach us.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (grabbed_ != WindowHandle::None)
        gdk_seat_ungrab(seat);
    grabbed_ = WindowHandle::None;
    if (gdk_seat_grab(seat, gtk_widget_get_window(shown.area), GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE,
                      nullptr, nullptr, nullptr, nullptr) == GDK_GRAB_SUCCESS) {
        grabbed_ = shown.window;
        moveGrab_ = true;
    }
    return false;
}

bool GtkBackend::SetClipboardText(const std::optional<std::string>& text) {
    if (!OnUiThread())
        return false; // GTK belongs to the user-interface thread: kept in the process
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!text) {
        gtk_clipboard_clear(clipboard);
        return true;
    }
    std::string utf8;
    AnsiToUtf8(*text, utf8);
    gtk_clipboard_set_text(clipboard, utf8.c_str(), static_cast<gint>(utf8.size()));
    return true;
}

bool GtkBackend::GetClipboardText(std::optional<std::string>& text) {
    if (!OnUiThread())
        return false;
    // Another program may own it: GTK asks the owner and waits for the answer in a loop of its own.
    gchar* utf8 = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!utf8) {
        text.reset();
        return true;
    }
    std::string ansi;
    bool exact = Utf8ToAnsi(utf8, ansi);
    g_free(utf8);
    // Text with characters the code page cannot hold is not offered: pasted with '?' in their place it
    // would be another text than the one copied.
    if (exact)
        text = std::move(ansi);
    else
        text.reset();
    return true;
}

GdkCursor* GtkBackend::CursorFor(CursorHandle cursor) {
    auto it = cursors_.find(cursor);
    if (it != cursors_.end())
        return it->second;
    GdkDisplay* display = gdk_display_get_default();
    GdkCursor* made = nullptr;
    ResourceImage image;
    if (GetCursorImage(cursor, &image) && image.width > 0 && image.height > 0) {
        // The library's own cursor from its pixels (straight BGRA to the pixbuf's RGBA).
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height);
        guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
                guchar* out = rows + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
                out[0] = static_cast<guchar>(p >> 16);
                out[1] = static_cast<guchar>(p >> 8);
                out[2] = static_cast<guchar>(p);
                out[3] = static_cast<guchar>(p >> 24);
            }
        made = gdk_cursor_new_from_pixbuf(display, pixbuf, image.hotX, image.hotY);
        g_object_unref(pixbuf);
    } else {
        const char* name = "default";
        switch (static_cast<unsigned>(cursor)) {
        case IDC_IBEAM:
            name = "text";
            break;
        case IDC_WAIT:
            name = "wait";
            break;
        case IDC_CROSS:
            name = "crosshair";
            break;
        case IDC_SIZEALL:
            name = "move";
            break;
        case IDC_HAND:
            name = "pointer";
            break;
        default:
            break;
        }
        made = gdk_cursor_new_from_name(display, name);
    }
    cursors_[cursor] = made;
    return made;
}

void GtkBackend::CursorChanged(CursorHandle cursor) {
    if (!OnUiThread())
        return; // the next change on the user-interface thread shows it
    GdkCursor* gdkCursor = CursorFor(cursor);
    for (auto& [window, shown] : shown_)
        if (GdkWindow* w = gtk_widget_get_window(shown->top))
            gdk_window_set_cursor(w, gdkCursor);
}

void GtkBackend::CaptureChanged(WindowHandle window) {
    if (!OnUiThread())
        return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (grabbed_ != WindowHandle::None) {
        gdk_seat_ungrab(seat);
        grabbed_ = WindowHandle::None;
    }
    if (window == WindowHandle::None)
        return;
    auto it = shown_.find(TopLevelOf(window));
    if (it == shown_.end() || !gtk_widget_get_realized(it->second->area))
        return;
    // Moves outside the window keep arriving while the layer holds the capture.
    if (gdk_seat_grab(seat, gtk_widget_get_window(it->second->area), GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE,
                      nullptr, nullptr, nullptr, nullptr) == GDK_GRAB_SUCCESS)
        grabbed_ = TopLevelOf(window);
}

int GtkBackend::MessageBoxFor(const MessageBoxRequest& request) {
    if (!OnUiThread()) {
        // GTK belongs to the user-interface thread; a box asked for elsewhere is answered unseen.
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return DefaultAnswer(request.type);
    }
    GtkWindow* parent = nullptr;
    if (request.owner != WindowHandle::None) {
        auto it = shown_.find(TopLevelOf(request.owner));
        if (it != shown_.end())
            parent = GTK_WINDOW(it->second->top);
    }
    return ShowMessageBox(request, parent);
}

void GtkBackend::PumpEvents() {
    if (!OnUiThread())
        return;
    ApplyDeferred();
    PaintDirty();
    // Bounded, so that a source that is always ready cannot keep the queue from being looked at.
    for (int i = 0; i < 64 && g_main_context_pending(nullptr); ++i)
        g_main_context_iteration(nullptr, FALSE);
}

void GtkBackend::WaitForEvents(const WakeDescriptor& wake, int timeoutMs) {
    GMainContext* context = g_main_context_default();
    if (!OnUiThread() || !g_main_context_acquire(context)) {
        wake.Wait(timeoutMs);
        return;
    }
    PaintDirty(); // before sleeping, what was presented reaches the screen
    // One iteration of the main context by hand, with the queue's wake-up descriptor among the
    // descriptors it polls: Xlib may already hold events read from the connection, which only the
    // sources' prepare sees, so polling the X connection alone would leave them waiting.
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(16);
    gint sourceTimeout = -1;
    gint count;
    while ((count = g_main_context_query(context, priority, &sourceTimeout, fds.data(),
                                         static_cast<gint>(fds.size()))) > static_cast<gint>(fds.size()))
        fds.resize(count);
    fds.resize(count);
    if (wake.Fd() >= 0)
        fds.push_back(GPollFD{wake.Fd(), G_IO_IN, 0});
    int wait = timeoutMs;
    if (sourceTimeout >= 0 && (wait < 0 || sourceTimeout < wait))
        wait = sourceTimeout;
    g_poll(fds.data(), static_cast<guint>(fds.size()), wait);
    g_main_context_check(context, priority, fds.data(), count);
    g_main_context_dispatch(context);
    g_main_context_release(context);
}

bool GtkBackend::CaptureScreen(std::vector<uint32_t>& pixels, int& width, int& height) {
    if (!OnUiThread())
        return false;
    GdkWindow* root = gdk_get_default_root_window();
    width = gdk_window_get_width(root);
    height = gdk_window_get_height(root);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    if (!shot)
        return false;
    int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* data = gdk_pixbuf_read_pixels(shot);
    pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const guchar* row = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guchar* p = row + static_cast<size_t>(x) * channels;
            pixels[static_cast<size_t>(y) * width + x] =
                0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        }
    }
    g_object_unref(shot);
    return true;
}

} // namespace

std::unique_ptr<DisplayBackend> CreateGtkBackend() {
    // Pixel-exact layout: the layer's pixels are the screen's.
    g_setenv("GDK_SCALE", "1", TRUE);
    g_setenv("GDK_DPI_SCALE", "1", TRUE);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    // Boxes go to whichever GTK display is in use, looked up when one is asked for.
    SetMessageBoxHandler([](const MessageBoxRequest& request) {
        if (auto* backend = dynamic_cast<GtkBackend*>(&GetDisplayBackend()))
            return backend->MessageBoxFor(request);
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return DefaultAnswer(request.type);
    });
    auto backend = std::make_unique<GtkBackend>();
    InstallWebViewFactory();
    return backend;
}

namespace {

const DisplayBackendRegistration registration("gtk", CreateGtkBackend);

} // namespace

} // namespace postern::platform::gtk
