/*
 * Implements the base widget: a node in a tree of child widgets bound to a WidgetHost, with all
 * its data in a separately allocated WidgetState. Children sit in a deque, while paint and tick
 * passes walk a paint list copied from it only after childrenChanged was bumped. DeleteLater moves
 * a widget to its parent's pendingDelete queue, which the parent empties at the start of its next
 * paint or tick pass or when it destroys its children. Each move recomputes relative and absolute
 * positions down the subtree. Most hooks by default forward to the owner, or to the parent when
 * there is none.
 */
#include "ui/core/Widget.h"

#include "platform/window/MessageBox.h"
#include "res/Canvas.h"
#include "res/ResourceCatalogue.h"
#include "res/SkinImage.h"
#include "ui/core/OwnerThread.h"
#include "ui/core/WidgetHost.h"
#include "ui/core/WidgetState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace postern {

namespace {

constexpr const char* OutOfMemoryText = "Not enough memory to create a widget.";
constexpr const char* OutOfMemoryCaption = "Postern";

// A frame's drawn size: its own, or the whole picture when the frame names none.
int FrameWidth(const SkinFrame& frame) {
    return frame.width > 0 ? frame.width : (frame.image ? frame.image->width() : 0);
}
int FrameHeight(const SkinFrame& frame) {
    return frame.height > 0 ? frame.height : (frame.image ? frame.image->height() : 0);
}

// strncpy writes no terminator when text fills the buffer, so the last byte is set by hand: the
// name keeps at most NameSize - 1 bytes.
void CopyName(char (&dest)[Widget::NameSize], const char* text) {
    std::strncpy(dest, text, Widget::NameSize - 1);
    dest[Widget::NameSize - 1] = '\0';
}

} // namespace

// The base link is null, so the walk in IsKindOf stops at this class.
const WidgetClassInfo Widget::ClassInfo{"Widget", 0, nullptr};

// WidgetState is allocated without throwing; on failure the process shows an error box and exits
// with -1, so no other member checks state_ for null.
Widget::Widget() : state_(new (std::nothrow) WidgetState()) {
    if (state_ == nullptr) {
        platform::MessageBox(platform::WindowHandle::None, OutOfMemoryText, OutOfMemoryCaption,
                             platform::MB_ICONERROR);
        std::exit(-1);
    }
    CheckUiThread();
}

// Every WidgetRef aimed at this widget is nulled first, so none is left pointing at a destroyed
// object; the host then drops its links, and only after that are the children and the state
// deleted.
Widget::~Widget() {
    for (WidgetRef* ref : state_->refs)
        ref->widget_ = nullptr;
    state_->refs.clear();
    // A widget that is its own host does not ask itself to forget itself.
    if (state_->host != nullptr && state_->host != this)
        state_->host->ForgetWidget(this);
    DestroyChildren();
    state_->moveQueue.clear();
    state_->image.reset();
    delete state_;
}

void Widget::DestroyChildren() {
    DrainPendingDeletes();
    // Taken out first: a child's destructor must not find itself among its parent's children.
    std::deque<Widget*> children;
    children.swap(state_->children);
    // The paint list is emptied too, so it keeps no pointer to a deleted child.
    state_->paintList.clear();
    for (Widget* child : children)
        delete child;
    // Drained again, so nothing queued while the children were being deleted outlives this call.
    DrainPendingDeletes();
}

// ---- construction and identity -------------------------------------------------------------------

bool Widget::Create(const char* name, int width, int height, Widget* owner, uintptr_t createParam) {
    // Fails when already created, on a null or empty name, or on a negative size. A zero width or
    // height becomes 1; Create("x", 0, 20, ...) gives 1 by 20.
    if ((state_->flags & WidgetCreated) || name == nullptr || *name == '\0' || width < 0 || height < 0)
        return false;
    CopyName(state_->name, name);
    state_->width = width == 0 ? 1 : width;
    state_->height = height == 0 ? 1 : height;
    state_->owner = owner;
    state_->flags |= WidgetCreated;
    // Kept until the first AddChild, which passes its address to OnCreate.
    state_->createParam = createParam;
    return true;
}

bool Widget::CreateWithImage(const char* name, const char* imagePath, int firstFrame, int frameCount,
                             int width, int height, Widget* owner, uintptr_t createParam) {
    // Fails when an image is already loaded or loading fails; if Create then fails, the loaded
    // image stays. A width or height below 1 takes the image's own, so width 0 with a
    // 32-pixel-wide image gives 32.
    if (state_->image || !LoadImage(imagePath, firstFrame, frameCount, false))
        return false;
    if (width < 1)
        width = state_->image->width();
    if (height < 1)
        height = state_->image->height();
    return Create(name, width, height, owner, createParam);
}

// Walks the chain of base links from this object's own class info, so a base class's info matches
// as well.
bool Widget::IsKindOf(const WidgetClassInfo* classInfo) const {
    if (classInfo == nullptr)
        return false;
    for (const WidgetClassInfo* info = GetClassInfo(); info != nullptr; info = info->base)
        if (info == classInfo)
            return true;
    return false;
}

const char* Widget::GetName() const {
    return state_->name;
}

// ---- tree ----------------------------------------------------------------------------------------

bool Widget::AddChild(Widget* child, int x, int y) {
    // Refuses null, the widget itself, any of its ancestors (which would make a cycle) and a
    // direct child (a repeated add). OnAddChild then decides; by default it takes only created
    // widgets.
    CheckUiThread();
    if (child == nullptr || child == this || IsAncestor(child) || IsDescendant(child, false))
        return false;
    if (!OnAddChild(child, x, y))
        return false;
    WidgetState& c = child->state();
    c.parent = this;
    // The host is set before MoveTo, so the change reaches the new host and the absolute position
    // comes from this parent.
    child->SetHostOfTree(state_->host);
    child->MoveTo(x, y);
    // OnCreate, OnSized and OnShow run only on the first attach; WidgetAttached keeps them from
    // running again when the widget is added once more.
    if (!(c.flags & WidgetAttached)) {
        if (!child->OnCreate(c.width, c.height, &c.createParam)) {
            // The child belongs to nobody now and its creator deletes it: it must not keep links into
            // a tree that does not know it, nor leave the host holding it (a role it took while
            // creating itself, for instance), since its destructor can no longer reach the host.
            if (state_->host != nullptr)
                state_->host->ForgetTree(child);
            c.parent = nullptr;
            child->SetHostOfTree(nullptr);
            return false;
        }
        child->OnSized(c.width, c.height);
        child->OnShow((c.flags & WidgetVisible) != 0);
        c.flags |= WidgetAttached;
    }
    // The bump makes the next paint or tick pass rebuild its paint list.
    state_->children.push_back(child);
    ++state_->childrenChanged;
    return true;
}

// Ownership passes to the tree only on success; on failure the unique_ptr deletes the child on
// return and null is returned.
Widget* Widget::AddChild(std::unique_ptr<Widget> child, int x, int y) {
    if (!AddChild(child.get(), x, y))
        return nullptr;
    return child.release();
}

// A null after gives the first child; an after that is not a child, or is the last one, gives
// null. Each call searches linearly, so walking n children this way costs on the order of n
// squared comparisons.
Widget* Widget::NextChild(const Widget* after) const {
    const std::deque<Widget*>& children = state_->children;
    if (after == nullptr)
        return children.empty() ? nullptr : children.front();
    auto it = std::find(children.begin(), children.end(), after);
    if (it == children.end() || ++it == children.end())
        return nullptr;
    return *it;
}

// With recursive false only direct children count; AddChild uses that to catch a repeated add.
bool Widget::IsDescendant(const Widget* widget, bool recursive) const {
    if (widget == nullptr)
        return false;
    for (Widget* child : state_->children)
        if (child == widget || (recursive && child->IsDescendant(widget, true)))
            return true;
    return false;
}

bool Widget::IsAncestor(const Widget* widget) const {
    if (widget == nullptr)
        return false;
    for (Widget* p = state_->parent; p != nullptr; p = p->state_->parent)
        if (p == widget)
            return true;
    return false;
}

Widget* Widget::GetParent() const {
    return state_->parent;
}

Widget* Widget::GetOwner() const {
    return state_->owner;
}

void Widget::SetOwner(Widget* owner) {
    state_->owner = owner;
}

// Fails for a widget with no parent or one its parent does not list. The widget is only queued:
// the parent deletes it in its next PaintChildren or TickChildren or in DestroyChildren, so the
// object lives until then.
bool Widget::DeleteLater() {
    CheckUiThread();
    Widget* parent = state_->parent;
    if (parent == nullptr)
        return false;
    WidgetState& p = parent->state();
    auto it = std::find(p.children.begin(), p.children.end(), this);
    if (it == p.children.end())
        return false;
    p.children.erase(it);
    ++p.childrenChanged;
    p.pendingDelete.push_back(this);
    // A pass that is running still holds the widget in its paint list: a cleared parent link tells
    // it to step over the widget.
    state_->parent = nullptr;
    // The host drops its links to this widget and its subtree.
    if (WidgetHost* host = state_->host)
        host->ForgetTree(this);
    // What it covered must be drawn again without it.
    if (Canvas* canvas = GetCanvas())
        canvas->AddDirtyRect(&state_->screenRect);
    return true;
}

// The queue is read again on each turn, so entries added while deleting are deleted as well;
// entries go from the back, the newest first.
void Widget::DrainPendingDeletes() {
    while (!state_->pendingDelete.empty()) {
        Widget* doomed = state_->pendingDelete.back();
        state_->pendingDelete.pop_back();
        delete doomed;
    }
}

// Copies children only after a change, so a pass walks a fixed list even when children are added
// or removed during it.
void Widget::RefreshPaintList() {
    if (state_->childrenChanged != 0) {
        state_->childrenChanged = 0;
        state_->paintList.assign(state_->children.begin(), state_->children.end());
    }
}

void Widget::SetHostOfTree(WidgetHost* host) {
    state_->host = host;
    for (Widget* child : state_->children)
        child->SetHostOfTree(host);
}

// ---- geometry ------------------------------------------------------------------------------------

void Widget::UpdateAbsolute(int parentAbsX, int parentAbsY) {
    state_->absX = state_->x + parentAbsX;
    state_->absY = state_->y + parentAbsY;
    for (Widget* child : state_->children)
        child->UpdateAbsolute(state_->absX, state_->absY);
}

// OnMoving may change or veto the position. The absolute position is taken from the parent's, or
// from (0, 0) for a widget with no parent.
bool Widget::MoveTo(int x, int y) {
    if (!OnMoving(&x, &y))
        return false;
    NoteChange();
    state_->x = x;
    state_->y = y;
    Widget* parent = state_->parent;
    UpdateAbsolute(parent ? parent->state_->absX : 0, parent ? parent->state_->absY : 0);
    OnMoved(x, y);
    return true;
}

// absX - x is the parent's absolute origin: with absX 110 and x 10 the origin is 100, so ax 150
// gives x 50.
bool Widget::MoveToAbsolute(int ax, int ay) {
    return MoveTo(ax - (state_->absX - state_->x), ay - (state_->absY - state_->y));
}

platform::Point Widget::GetAbsolutePosition() const {
    return platform::Point{state_->absX, state_->absY};
}
int Widget::GetAbsX() const {
    return state_->absX;
}
int Widget::GetAbsY() const {
    return state_->absY;
}
int Widget::GetX() const {
    return state_->x;
}
int Widget::GetY() const {
    return state_->y;
}

// OnSizing may change or veto the size. A value of zero or less keeps that dimension, and OnSized
// runs with the resulting size even when nothing changed.
bool Widget::Resize(int width, int height) {
    if (!OnSizing(&width, &height))
        return false;
    NoteChange();
    if (width > 0)
        state_->width = width;
    if (height > 0)
        state_->height = height;
    OnSized(state_->width, state_->height);
    return true;
}

int Widget::GetWidth() const {
    return state_->width;
}
int Widget::GetHeight() const {
    return state_->height;
}

// Each entry is one step, applied one per frame by StepMotion.
void Widget::QueueMove(int dx, int dy) {
    RequestFrame(); // taken by the next frame's tick
    state_->moveQueue.emplace_back(dx, dy);
}

size_t Widget::QueuedMoveCount() const {
    return state_->moveQueue.size();
}

// ---- state ---------------------------------------------------------------------------------------

namespace {

// Returns the requested state, which the flag setters below hand back to their callers.
bool SetBit(uint8_t& flags, uint8_t bit, bool on) {
    flags = on ? static_cast<uint8_t>(flags | bit) : static_cast<uint8_t>(flags & ~bit);
    return on;
}

} // namespace

// Acts only on a real change, then returns the resulting visibility.
bool Widget::SetVisible(bool visible) {
    if (visible != IsVisible()) {
        SetBit(state_->flags, WidgetVisible, visible);
        OnShow(visible);
        Invalidate(true);
    }
    return IsVisible();
}

bool Widget::IsVisible() const {
    return (state_->flags & WidgetVisible) != 0;
}

bool Widget::SetEnabled(bool enabled) {
    return SetBit(state_->flags, WidgetEnabled, enabled);
}

bool Widget::IsEnabled() const {
    return (state_->flags & WidgetEnabled) != 0;
}

bool Widget::SetStretchImage(bool stretch) {
    SetBit(state_->flags, WidgetStretchImage, stretch);
    Invalidate(true);
    return stretch;
}

bool Widget::SetTicking(bool ticking) {
    return SetBit(state_->flags, WidgetTicking, ticking);
}

bool Widget::SetCustomHitTest(bool custom) {
    return SetBit(state_->flags, WidgetCustomHitTest, custom);
}

bool Widget::SetTipSource(bool tipSource) {
    return SetBit(state_->flags2, WidgetTipSource, tipSource);
}

bool Widget::SetDraggable(bool draggable) {
    return SetBit(state_->flags2, WidgetDraggable, draggable);
}

bool Widget::IsDragging() const {
    constexpr uint8_t both = WidgetDraggable | WidgetDragMoved;
    return (state_->flags2 & both) == both;
}

// Tick subtracts the anchor from the mouse position, so it is the grab point's offset from the
// widget's corner. Clearing WidgetDragMoved keeps IsDragging false until the widget actually
// moves.
void Widget::SetDragAnchor(int x, int y) {
    state_->dragAnchorX = x;
    state_->dragAnchorY = y;
    state_->flags2 &= static_cast<uint8_t>(~WidgetDragMoved);
}

uint8_t Widget::flags() const {
    return state_->flags;
}

uint8_t Widget::flags2() const {
    return state_->flags2;
}

platform::CursorHandle Widget::SetCursorHandle(platform::CursorHandle cursor) {
    return std::exchange(state_->cursor, cursor);
}

platform::CursorHandle Widget::GetCursorHandle() const {
    return state_->cursor;
}

// The subtree is marked dirty for the next MarkDirtyPass; the rectangle returned is the last one
// drawn, not a new one.
platform::Rect Widget::Invalidate(bool recursive) {
    NoteChange();
    state_->flags |= WidgetDirty;
    if (recursive)
        for (Widget* child : state_->children)
            child->Invalidate(true);
    return state_->screenRect;
}

const platform::Rect& Widget::GetScreenRect() const {
    return state_->screenRect;
}

// ---- background image ----------------------------------------------------------------------------

bool Widget::LoadImage(const char* path, int firstFrame, int frameCount, bool resizeToImage) {
    // The path must name an animation resource in the catalogue. The SkinImage is made once and
    // reused by later loads, and the stored path is cut to NameSize - 1 bytes.
    ResourceCatalogue* catalogue = GetCatalogue();
    if (path == nullptr || catalogue == nullptr || catalogue->GetResource(KindAnimation, path) == nullptr)
        return false;
    if (!state_->image) {
        state_->image.reset(new (std::nothrow) SkinImage());
        if (!state_->image)
            return false;
    }
    if (!catalogue->BuildFrameList(path, *state_->image, firstFrame, frameCount))
        return false;
    if (resizeToImage)
        Resize(state_->image->width(), state_->image->height());
    state_->imageSource = 2;
    CopyName(state_->imagePath, path);
    return true;
}

// Returns 0 when no image is loaded.
int Widget::SetImageFrame(int index, bool quiet, bool force) {
    NoteChange();
    return state_->image ? state_->image->SelectFrame(index, quiet, force) : 0;
}

void Widget::PlayImage(int repeats, int step, bool silent) {
    RequestFrame(); // stepped from the next frame's tick on
    if (state_->image)
        state_->image->StartAnimation(repeats, step, silent);
}

void Widget::StopImage() {
    PlayImage(0, 1, false);
}

int Widget::GetFrameCount() const {
    return state_->image ? static_cast<int>(state_->image->FrameCount()) : 0;
}

// A negative index gives null rather than a huge unsigned one.
const SkinFrame* Widget::GetImageFrame(int index) const {
    if (!state_->image || index < 0)
        return nullptr;
    return state_->image->FrameAt(static_cast<size_t>(index));
}

SkinImage* Widget::GetImage() const {
    return state_->image.get();
}

const char* Widget::GetImagePath() const {
    return state_->imagePath;
}

// Returns true on every path, so Paint draws the children even when there is no image or nothing
// of it is on screen.
bool Widget::DrawImage(int x, int y, int width, int height) {
    SkinImage* image = state_->image.get();
    if (image == nullptr || image->FrameCount() == 0)
        return true;
    const SkinFrame* frame = image->CurrentFrame();
    if (frame == nullptr)
        return true;
    bool stretch = (state_->flags & WidgetStretchImage) != 0;
    // The frame is drawn at its point offset. Unstretched, it keeps its own size: at (10, 20) with
    // offset (2, 3) a 16 by 16 frame covers (12, 23)-(28, 39).
    int left = x + frame->pointX, top = y + frame->pointY;
    platform::Rect dest{left, top, left + (stretch ? width : FrameWidth(*frame)),
                        top + (stretch ? height : FrameHeight(*frame))};
    // False means nothing of the frame is left inside the canvas, so the drawing is skipped.
    if (!UpdateScreenRect(dest, image->changed()))
        return true;
    // With the image's clip flag set, drawing is held to the image's own size from the widget's
    // corner; width and height 0 ask DrawFrame for the frame's own size.
    platform::Rect clip{x, y, x + image->width(), y + image->height()};
    if (Canvas* canvas = GetCanvas())
        canvas->DrawFrame(image->clipFlag() ? &clip : nullptr, left, top, stretch ? dest.Width() : 0,
                          stretch ? dest.Height() : 0, 0, frame);
    image->ClearChanged();
    return true;
}

// Steps the animation once and applies at most one queued move on each call; an unfinished
// animation or queue asks for another frame, and a finished one fires its done hook. Always
// returns true, so the children tick as well.
bool Widget::StepMotion() {
    SkinImage* image = state_->image.get();
    if (image != nullptr && image->remaining() != 0) {
        WidgetHost* host = state_->host;
        image->AdvanceAnimation(host != nullptr && host->muteFrameSounds);
        if (image->remaining() == 0)
            OnAnimationDone();
        else
            RequestFrame(); // the animation goes on in the next frame
    }
    if (state_->moveQueue.empty())
        return true;
    // The entry is removed only after the move; a (0, 0) entry moves nothing but still uses up one
    // frame.
    auto [dx, dy] = state_->moveQueue.front();
    if (dx != 0 || dy != 0)
        MoveTo(state_->x + dx, state_->y + dy);
    state_->moveQueue.pop_front();
    if (state_->moveQueue.empty())
        OnMotionDone();
    else
        RequestFrame();
    return true;
}

// ---- notifications, roles, host ------------------------------------------------------------------

platform::LResult Widget::NotifyOwner(unsigned code, platform::WParam wParam, platform::LParam lParam) {
    // Goes to the owner, or else to the parent; with neither, the result is 0.
    Widget* receiver = state_->owner != nullptr ? state_->owner : state_->parent;
    return receiver != nullptr ? receiver->OnNotify(this, code, wParam, lParam) : 0;
}

// Needs a host and a role inside 0..HostRoleCount - 1; returns what the host's SetRoleHolder
// returns.
Widget* Widget::SetRole(HostRole role) {
    if (state_->host == nullptr || role < 0 || role >= HostRoleCount)
        return nullptr;
    return state_->host->SetRoleHolder(role, this);
}

Widget* Widget::GetRole(HostRole role) const {
    if (state_->host == nullptr || role < 0 || role >= HostRoleCount)
        return nullptr;
    return state_->host->RoleHolder(role);
}

void Widget::ClearRole(HostRole role) {
    if (state_->host != nullptr && role >= 0 && role < HostRoleCount)
        state_->host->SetRoleHolder(role, nullptr);
}

WidgetHost* Widget::GetHost() const {
    return state_->host;
}

// Does nothing for a widget not yet attached to a host.
void Widget::RequestFrame(uint32_t delayMs) const {
    if (state_->host != nullptr)
        state_->host->RequestFrame(delayMs);
}

void Widget::NoteChange() const {
    if (state_->host != nullptr)
        state_->host->NoteChange();
}

platform::WindowHandle Widget::GetHostWindow() const {
    return state_->host ? state_->host->window() : platform::WindowHandle::None;
}

Canvas* Widget::GetCanvas() const {
    return state_->host ? state_->host->canvas() : nullptr;
}

Widget* Widget::GetHoverWidget() const {
    return state_->host ? state_->host->hoverWidget() : nullptr;
}

Widget* Widget::GetPressedWidget() const {
    return state_->host ? state_->host->pressedWidget(platform::MouseButton::Left) : nullptr;
}

platform::LResult Widget::ForwardWindowMessage(unsigned message, platform::WParam wParam,
                                               platform::LParam lParam) {
    return state_->host ? state_->host->DispatchHostMessage(message, wParam, lParam) : 0;
}

void Widget::CloseHostWindow() {
    if (state_->host)
        state_->host->CloseWindow();
}

void Widget::BeginWindowDrag() {
    if (state_->host)
        state_->host->BeginWindowDrag();
}

bool Widget::ShowHostWindow(bool show) {
    return state_->host ? state_->host->ShowWindow(show) : false;
}

// ---- traversal -----------------------------------------------------------------------------------

Widget* Widget::HitTest(platform::Point point) {
    // Without a host no bounds are checked. Children are tried last-added first, and only those
    // both visible and enabled, so the widget added last wins where children overlap; when no
    // child claims the point the widget itself is returned.
    WidgetState& s = *state_;
    if (WidgetHost* host = s.host) {
        if (host->mouseOutside)
            return nullptr;
        // Inclusive on all four sides.
        if (point.x < s.absX || point.x > s.absX + s.width || point.y < s.absY || point.y > s.absY + s.height)
            return nullptr;
        // Each tip source the point passes through becomes the target in turn, so the deepest one
        // is set last.
        if (s.flags2 & WidgetTipSource)
            host->SetTipTarget(this);
    }
    if (s.flags & WidgetCustomHitTest)
        return HitTestCustom(point.x - s.absX, point.y - s.absY);
    for (auto it = s.children.rbegin(); it != s.children.rend(); ++it) {
        Widget* child = *it;
        constexpr uint8_t visibleAndEnabled = WidgetVisible | WidgetEnabled;
        if ((child->state_->flags & visibleAndEnabled) == visibleAndEnabled)
            if (Widget* hit = child->HitTest(point))
                return hit;
    }
    return this;
}

void Widget::Paint() {
    // When OnPaint returns false the children are not painted.
    if (OnPaint(state_->absX, state_->absY, state_->width, state_->height))
        PaintChildren();
}

void Widget::PaintChildren() {
    if (state_->children.empty() && state_->pendingDelete.empty())
        return;
    RefreshPaintList();
    // Queued deletes are made after the paint list is rebuilt, so the list no longer holds them.
    DrainPendingDeletes();
    for (Widget* child : state_->paintList) {
        if (child->state_->parent != this)
            continue; // taken out during this pass
        // Dirty children get their screen rectangles updated before they are painted.
        if (child->state_->flags & WidgetDirty)
            child->MarkDirtyPass();
        if (child->state_->flags & WidgetVisible)
            child->Paint();
    }
}

// Clears the dirty flag, adds the old screen rectangle to the canvas's dirty area and sets the new
// one the way DrawImage does (the frame's rectangle, or the whole widget without an image),
// forcing an update when the image changed; dirty children follow.
void Widget::MarkDirtyPass() {
    WidgetState& s = *state_;
    s.flags &= static_cast<uint8_t>(~WidgetDirty);
    if (Canvas* canvas = GetCanvas()) {
        canvas->AddDirtyRect(&s.screenRect);
        platform::Rect rect{s.absX, s.absY, s.absX + s.width, s.absY + s.height};
        bool force = false;
        const SkinFrame* frame = s.image ? s.image->CurrentFrame() : nullptr;
        if (frame != nullptr) {
            bool stretch = (s.flags & WidgetStretchImage) != 0;
            int left = s.absX + frame->pointX, top = s.absY + frame->pointY;
            rect = platform::Rect{left, top, left + (stretch ? s.width : FrameWidth(*frame)),
                                  top + (stretch ? s.height : FrameHeight(*frame))};
            force = s.image->changed();
        }
        UpdateScreenRect(rect, force);
    }
    for (Widget* child : s.paintList)
        if (child->state_->parent == this && (child->state_->flags & WidgetDirty))
            child->MarkDirtyPass();
}

// After OnFrame and the children, an enabled, draggable widget held with the left button follows
// the mouse. Its new absolute corner is the mouse minus the drag anchor: mouse (200, 150) with
// anchor (5, 5) gives (195, 145). The receiver may adjust that point in OnDragging before the
// move.
void Widget::Tick(float frameTime) {
    if (OnFrame(frameTime))
        TickChildren(frameTime);
    WidgetState& s = *state_;
    WidgetHost* host = s.host;
    if (host == nullptr || !(s.flags & WidgetEnabled) || !(s.flags2 & WidgetDraggable) ||
        host->pressedWidget(platform::MouseButton::Left) != this)
        return;
    platform::Point mouse = WidgetHost::LastMousePosition();
    platform::Point point{mouse.x - s.dragAnchorX, mouse.y - s.dragAnchorY};
    // No move when the corner is unchanged, so WidgetDragMoved is set only after a real move.
    if (point.x == s.absX && point.y == s.absY)
        return;
    OnDragging(&point);
    MoveToAbsolute(point.x, point.y);
    OnDragged();
    s.flags2 |= WidgetDragMoved;
}

void Widget::TickChildren(float frameTime) {
    if (state_->children.empty() && state_->pendingDelete.empty())
        return;
    RefreshPaintList();
    DrainPendingDeletes();
    // Only children with WidgetTicking set are ticked; their subtrees are skipped too.
    for (Widget* child : state_->paintList)
        if (child->state_->parent == this && (child->state_->flags & WidgetTicking))
            child->Tick(frameTime);
}

// Clips the rectangle to the canvas bounds when those are not empty, and returns false when
// nothing of it is left. With bounds (0, 0, 100, 100), (90, 90, 110, 110) becomes (90, 90, 100,
// 100) and the result is true. An unchanged rectangle with no force adds nothing; otherwise the
// old and new rectangles are both added to the dirty area.
bool Widget::UpdateScreenRect(const platform::Rect& rect, bool force) {
    Canvas* canvas = GetCanvas();
    if (canvas == nullptr)
        return false;
    platform::Rect bounds;
    canvas->GetBounds(&bounds);
    platform::Rect clipped = rect;
    bool result = true;
    if (!bounds.IsEmpty()) {
        clipped = platform::IntersectRects(rect, bounds);
        result = !clipped.IsEmpty();
    }
    if (clipped == state_->screenRect && !force)
        return result;
    canvas->AddDirtyRect(&state_->screenRect);
    canvas->AddDirtyRect(&clipped);
    state_->screenRect = clipped;
    return result;
}

// Reaches only direct children; a child that wants its own children told passes it on in its hook.
void Widget::BroadcastHostResized(int width, int height) {
    for (Widget* child : state_->children)
        child->OnHostResized(width, height);
}

// ---- default hooks -------------------------------------------------------------------------------

Widget* Widget::HitTestCustom(int, int) {
    return this;
}

// The create parameter is ignored by default.
bool Widget::OnCreate(int width, int height, uintptr_t*) {
    return OnInit(width, height);
}

bool Widget::OnInit(int, int) {
    return true;
}

bool Widget::OnAddChild(Widget* child, int, int) {
    return child != nullptr && (child->state_->flags & WidgetCreated);
}

// The default drives queued moves and the image animation; an override that skips StepMotion stops
// both.
bool Widget::OnFrame(float) {
    return StepMotion();
}

bool Widget::OnPaint(int absX, int absY, int width, int height) {
    return DrawImage(absX, absY, width, height);
}

bool Widget::OnMoving(int*, int*) {
    return true;
}

bool Widget::OnSizing(int*, int*) {
    return true;
}

void Widget::OnMoved(int, int) {}
void Widget::OnSized(int, int) {}

void Widget::OnMotionDone() {
    NotifyOwner(NotifyMotionDone, 0, 0);
}

void Widget::OnAnimationDone() {
    NotifyOwner(NotifyAnimationDone, 0, 0);
}

void Widget::OnMouseEnter() {
    NotifyOwner(NotifyMouseEntered, 0, 0);
}

void Widget::OnMouseLeave() {
    NotifyOwner(NotifyMouseLeft, 0, 0);
}

void Widget::OnMouseMove(int, int) {}

void Widget::OnLeftButton(int x, int y, MouseAction action) {
    NotifyOwner(NotifyLeftButton, static_cast<platform::WParam>(action), platform::MakeLParam(x, y));
}

void Widget::OnRightButton(int x, int y, MouseAction action) {
    NotifyOwner(NotifyRightButton, static_cast<platform::WParam>(action), platform::MakeLParam(x, y));
}

void Widget::OnMiddleButton(int x, int y, MouseAction action) {
    NotifyOwner(NotifyMiddleButton, static_cast<platform::WParam>(action), platform::MakeLParam(x, y));
}

// Adds the widget's position relative to its parent: (5, 5) on a widget at (10, 20) reaches the
// receiver as (15, 25), and the receiver's default does the same, so the wheel climbs the tree.
void Widget::OnWheel(int x, int y, bool up) {
    Widget* receiver = state_->owner != nullptr ? state_->owner : state_->parent;
    if (receiver != nullptr)
        receiver->OnWheel(x + state_->x, y + state_->y, up);
}

void Widget::OnDragging(platform::Point* point) {
    Widget* receiver = state_->owner != nullptr ? state_->owner : state_->parent;
    if (receiver != nullptr)
        receiver->OnChildDragging(this, point);
}

void Widget::OnDragged() {
    Widget* receiver = state_->owner != nullptr ? state_->owner : state_->parent;
    if (receiver != nullptr)
        receiver->OnChildDragged(this);
}

void Widget::OnDragEnd() {
    Widget* receiver = state_->owner != nullptr ? state_->owner : state_->parent;
    if (receiver != nullptr)
        receiver->OnChildDragEnd(this);
}

void Widget::OnShow(bool) {}
void Widget::OnRoleChanged(HostRole, bool) {}
void Widget::OnSysKey(unsigned, platform::LParam, bool) {}
void Widget::OnKey(unsigned, platform::LParam, bool) {}
void Widget::OnChar(unsigned, platform::LParam) {}
void Widget::OnHostResized(int, int) {}
void Widget::OnChildDragging(Widget*, platform::Point*) {}
void Widget::OnChildDragged(Widget*) {}
void Widget::OnChildDragEnd(Widget*) {}
void Widget::OnTipTarget(Widget*) {}

platform::LResult Widget::OnNotify(Widget*, unsigned, platform::WParam, platform::LParam) {
    return 0;
}

void Widget::OnImeMessage(unsigned, platform::WParam, platform::LParam) {}

platform::LResult Widget::OnWindowMessage(unsigned, platform::WParam, platform::LParam) {
    return 0;
}

void Widget::OnHostDestroyed() {}

// ---- WidgetRef -----------------------------------------------------------------------------------

void WidgetRef::Reset(Widget* widget) {
    if (widget == widget_)
        return;
    if (widget_ != nullptr) {
        std::vector<WidgetRef*>& refs = widget_->state().refs;
        refs.erase(std::remove(refs.begin(), refs.end(), this), refs.end());
    }
    widget_ = widget;
    if (widget_ != nullptr)
        widget_->state().refs.push_back(this);
}

} // namespace postern
