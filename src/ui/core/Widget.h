#pragma once
// The windowless element of the toolkit. A widget lives in a tree whose root is a WidgetHost (the one
// object with a real window and a canvas); it has a position relative to its parent, a size, a
// background skin image, and a table of hooks that subclasses override. The parent owns its children.
//
// For the user-interface thread only.
#include "platform/window/Window.h"
#include "ui/core/WidgetTypes.h"

#include <cstdint>
#include <memory>

namespace postern {

class Canvas;
class SkinImage;
struct SkinFrame;
struct WidgetState;
class WidgetHost;

// Bits of the first flag byte.
enum WidgetFlag : uint8_t {
    WidgetCreated = 0x01,
    WidgetAttached = 0x02,
    WidgetVisible = 0x04,
    WidgetTicking = 0x08,
    WidgetEnabled = 0x10,
    WidgetDirty = 0x20,
    WidgetCustomHitTest = 0x40,
    WidgetStretchImage = 0x80,
};
// Bits of the second flag byte.
enum WidgetFlag2 : uint8_t {
    WidgetTipSource = 0x01,
    WidgetDraggable = 0x02,
    WidgetDragMoved = 0x04,
};

class Widget {
public:
    static const WidgetClassInfo ClassInfo;
    static constexpr size_t NameSize = 260;

    Widget();
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // ---- construction and identity ----
    bool Create(const char* name, int width, int height, Widget* owner, uintptr_t createParam = 0);
    bool CreateWithImage(const char* name, const char* imagePath, int firstFrame, int frameCount, int width,
                         int height, Widget* owner, uintptr_t createParam = 0);
    bool CreateWithImage(const char* name, const char* imagePath, int width, int height, Widget* owner,
                         uintptr_t createParam = 0) {
        return CreateWithImage(name, imagePath, 0, 0, width, height, owner, createParam);
    }
    bool IsKindOf(const WidgetClassInfo* classInfo) const;
    const char* GetName() const;

    // ---- tree ----
    // On success the widget owns child. On failure nobody does: the caller still owns it (and
    // deletes it); the overload taking ownership does that itself and returns null.
    bool AddChild(Widget* child, int x, int y);
    Widget* AddChild(std::unique_ptr<Widget> child, int x, int y);
    Widget* NextChild(const Widget* after) const;
    bool IsDescendant(const Widget* widget, bool recursive) const;
    bool IsAncestor(const Widget* widget) const;
    Widget* GetParent() const;
    Widget* GetOwner() const;
    void SetOwner(Widget* owner);
    // Takes the widget out of its parent now and deletes it at the start of the parent's next paint or
    // tick pass (or with the parent); the host forgets it at once. False without a parent.
    bool DeleteLater();

    // ---- geometry ----
    bool MoveTo(int x, int y);
    bool MoveToAbsolute(int ax, int ay);
    platform::Point GetAbsolutePosition() const;
    int GetAbsX() const;
    int GetAbsY() const;
    int GetX() const;
    int GetY() const;
    bool Resize(int width, int height);
    int GetWidth() const;
    int GetHeight() const;
    // Appends a relative move, taken one per frame by StepMotion.
    void QueueMove(int dx, int dy);
    size_t QueuedMoveCount() const;

    // ---- state ----
    bool SetVisible(bool visible);
    bool IsVisible() const;
    bool SetEnabled(bool enabled);
    bool IsEnabled() const;
    bool SetStretchImage(bool stretch);
    bool SetTicking(bool ticking);
    bool SetCustomHitTest(bool custom);
    bool SetTipSource(bool tipSource);
    bool SetDraggable(bool draggable);
    bool IsDragging() const;
    // A left press on a draggable widget: where the cursor holds it, and no movement yet.
    void SetDragAnchor(int x, int y);
    uint8_t flags() const;
    uint8_t flags2() const;
    platform::CursorHandle SetCursorHandle(platform::CursorHandle cursor);
    platform::CursorHandle GetCursorHandle() const;
    platform::Rect Invalidate(bool recursive);
    const platform::Rect& GetScreenRect() const;

    // ---- background image ----
    bool LoadImage(const char* path, int firstFrame, int frameCount, bool resizeToImage);
    int SetImageFrame(int index, bool quiet, bool force);
    void PlayImage(int repeats, int step, bool silent);
    void StopImage();
    int GetFrameCount() const;
    const SkinFrame* GetImageFrame(int index) const;
    SkinImage* GetImage() const;
    const char* GetImagePath() const;
    bool DrawImage(int x, int y, int width, int height);
    bool StepMotion();

    // ---- notifications, roles, host ----
    platform::LResult NotifyOwner(unsigned code, platform::WParam wParam, platform::LParam lParam);
    Widget* SetRole(HostRole role);
    Widget* GetRole(HostRole role) const;
    void ClearRole(HostRole role);
    WidgetHost* GetHost() const;
    // Asks the host for a frame: the next one (0) or one delayMs from now. Anything that changes
    // what the widget shows outside a frame, or goes on changing over time, asks.
    void RequestFrame(uint32_t delayMs = 0) const;
    // What changed shows in the next frame (or in the one under way, while the tree ticks).
    void NoteChange() const;
    platform::WindowHandle GetHostWindow() const;
    Canvas* GetCanvas() const;
    Widget* GetHoverWidget() const;
    Widget* GetPressedWidget() const;
    platform::LResult ForwardWindowMessage(unsigned message, platform::WParam wParam,
                                           platform::LParam lParam);
    void CloseHostWindow();
    void BeginWindowDrag();
    bool ShowHostWindow(bool show);

    // ---- traversal (the host runs these) ----
    Widget* HitTest(platform::Point point);
    void Paint();
    void PaintChildren();
    void Tick(float frameTime);
    void TickChildren(float frameTime);
    bool UpdateScreenRect(const platform::Rect& rect, bool force);
    void BroadcastHostResized(int width, int height);

    // ---- hooks ----
    virtual const WidgetClassInfo* GetClassInfo() const { return &ClassInfo; }
    virtual Widget* HitTestCustom(int x, int y);
    virtual bool OnCreate(int width, int height, uintptr_t* createParam);
    virtual bool OnInit(int width, int height);
    virtual bool OnAddChild(Widget* child, int x, int y);
    virtual bool OnFrame(float frameTime);
    virtual bool OnPaint(int absX, int absY, int width, int height);
    virtual bool OnMoving(int* x, int* y);
    virtual bool OnSizing(int* width, int* height);
    virtual void OnMoved(int x, int y);
    virtual void OnSized(int width, int height);
    virtual void OnMotionDone();
    virtual void OnAnimationDone();
    virtual void OnMouseEnter();
    virtual void OnMouseLeave();
    virtual void OnMouseMove(int x, int y);
    virtual void OnLeftButton(int x, int y, MouseAction action);
    virtual void OnRightButton(int x, int y, MouseAction action);
    virtual void OnMiddleButton(int x, int y, MouseAction action);
    virtual void OnWheel(int x, int y, bool up);
    virtual void OnDragging(platform::Point* point);
    virtual void OnDragged();
    virtual void OnDragEnd();
    virtual void OnShow(bool visible);
    virtual void OnRoleChanged(HostRole role, bool gained);
    virtual void OnSysKey(unsigned virtualKey, platform::LParam keyData, bool down);
    virtual void OnKey(unsigned virtualKey, platform::LParam keyData, bool down);
    virtual void OnChar(unsigned character, platform::LParam keyData);
    virtual void OnHostResized(int width, int height);
    virtual void OnChildDragging(Widget* child, platform::Point* point);
    virtual void OnChildDragged(Widget* child);
    virtual void OnChildDragEnd(Widget* child);
    virtual void OnTipTarget(Widget* target);
    virtual platform::LResult OnNotify(Widget* sender, unsigned code, platform::WParam wParam,
                                       platform::LParam lParam);
    virtual void OnImeMessage(unsigned message, platform::WParam wParam, platform::LParam lParam);
    virtual platform::LResult OnWindowMessage(unsigned message, platform::WParam wParam,
                                              platform::LParam lParam);
    virtual void OnHostDestroyed();

protected:
    WidgetState& state() const { return *state_; }
    // Sets the host of this widget and its whole subtree.
    void SetHostOfTree(WidgetHost* host);
    // Deletes every child now (the host does it while its own fields still exist).
    void DestroyChildren();

private:
    friend class WidgetRef;
    void MarkDirtyPass();
    void UpdateAbsolute(int parentAbsX, int parentAbsY);
    void DrainPendingDeletes();
    void RefreshPaintList();

    WidgetState* state_;
};

// A non-owning pointer to a widget that becomes null when the widget is deleted, for whatever outside
// the tree keeps a widget it does not own.
class WidgetRef {
public:
    WidgetRef() = default;
    explicit WidgetRef(Widget* widget) { Reset(widget); }
    ~WidgetRef() { Reset(nullptr); }
    WidgetRef(const WidgetRef& other) : WidgetRef(other.get()) {}
    WidgetRef& operator=(const WidgetRef& other) {
        Reset(other.get());
        return *this;
    }
    void Reset(Widget* widget);
    Widget* get() const { return widget_; }
    explicit operator bool() const { return widget_ != nullptr; }

private:
    friend class Widget;
    Widget* widget_ = nullptr;
};

} // namespace postern
