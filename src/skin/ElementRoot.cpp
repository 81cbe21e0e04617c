/*
 * Routes mouse events from the host window to elements and gathers repaint areas. Points arrive in
 * root coordinates and InElement converts them into the receiving element's. A press is hit-tested
 * and bubbles up until an element takes it; that element becomes capture_ and receives the drags
 * and the release. Moves keep hover_ current, wheel starts at the hover element, and invalidations
 * are merged into pending_ with one RepaintMessage per batch until Paint or RedrawPending clears
 * it.
 */
#include "skin/ElementRoot.h"

#include "skin/PaintBuffer.h"

#include "platform/os/Clock.h"

namespace postern::skin {

using platform::Point;
using platform::Rect;
using platform::WindowHandle;

namespace {

// True when element is subtree itself or one of its descendants; a null element gives false.
bool IsInside(const Element* element, const Element* subtree) {
    for (const Element* e = element; e; e = e->parent())
        if (e == subtree)
            return true;
    return false;
}

} // namespace

ElementEvent ElementRoot::InElement(const ElementEvent& event, const Element* element) const {
    ElementEvent converted = event;
    converted.point = element->FromAncestor(this, event.point);
    return converted;
}

bool ElementRoot::OnPress(const ElementEvent& event, int32_t*) {
    // A second press not marked as a double click ends the pairing with the earlier press and is
    // refused.
    if ((event.flags & EventSecondPress) && !(event.flags & EventDoubleClick)) {
        lastPressed_ = nullptr;
        return false;
    }
    pressFlags_ = event.flags;
    pressPoint_ = event.point;
    // While an element holds the capture it takes every press, wherever it lands, and the press
    // counts as accepted.
    if (capture_) {
        capture_->OnPress(InElement(event, capture_), pressResult_);
        return true;
    }
    // Bubbles from the deepest hit element up to, but not including, the root; the first element
    // whose OnPress returns true takes capture and becomes lastPressed_.
    for (Element* candidate = HitTest(event.point); candidate && candidate != this;
         candidate = candidate->parent()) {
        // An element without mouse input passes the press on to its parent, as it does every other
        // mouse event; stopping there would leave presses on decorations unhandled.
        if (!candidate->mouseEnabled())
            continue;
        ElementEvent given = InElement(event, candidate);
        // Only the element that took the first click sees the second as a double click.
        if (candidate != lastPressed_)
            given.flags &= ~EventDoubleClick;
        if (candidate->OnPress(given, pressResult_)) {
            capture_ = candidate;
            lastPressed_ = candidate;
            return true;
        }
    }
    capture_ = nullptr;
    // No element took it: a double click after an earlier accepted press still returns true, so
    // the host still captures the mouse.
    return lastPressed_ != nullptr && (event.flags & EventDoubleClick);
}

void ElementRoot::OnDrag(const ElementEvent& event) {
    if (!capture_)
        return;
    pressFlags_ = event.flags;
    pressPoint_ = event.point;
    capture_->OnDrag(InElement(event, capture_));
}

void ElementRoot::OnRelease(const ElementEvent& event, int flag) {
    if (!capture_)
        return;
    Element* former = capture_;
    ElementEvent given = InElement(event, former);
    // Cleared before the handler runs, so the element is no longer the capture while it handles
    // its release.
    capture_ = nullptr;
    former->OnRelease(given, flag);
}

void ElementRoot::SetHover(Element* element, const ElementEvent& event) {
    // A leave for the old element comes before the enter for the new one; each gets the point in
    // its own coordinates.
    if (element != hover_) {
        if (hover_) {
            ElementEvent leave = InElement(event, hover_);
            leave.type = ElementEvent::Leave;
            hover_->OnMouseLeave(leave);
        }
        hover_ = element;
        if (hover_) {
            ElementEvent enter = InElement(event, hover_);
            enter.type = ElementEvent::Enter;
            hover_->OnMouseEnter(enter);
        }
    }
}

void ElementRoot::OnMouseMove(const ElementEvent& event) {
    Element* target = HitTest(event.point);
    // Elements without mouse input pass the move to the nearest enabled ancestor; ending at the
    // root or at nothing drops the hover.
    while (target && !target->mouseEnabled())
        target = target->parent();
    if (target && target != this) {
        SetHover(target, event);
        ElementEvent move = InElement(event, hover_);
        move.type = ElementEvent::Move;
        hover_->OnMouseMove(move);
        platform::CursorHandle cursor = hover_->GetCursorAt(move.type, move.point.x, move.point.y);
        if (cursor != platform::CursorHandle::None) {
            platform::CursorHandle previous = platform::SetCursor(cursor);
            // Only the cursor in place before the first override is kept, so a run of overrides
            // still restores the original one.
            if (!cursorSaved_) {
                savedCursor_ = previous;
                cursorSaved_ = true;
            }
        } else if (cursorSaved_) {
            platform::SetCursor(savedCursor_);
            cursorSaved_ = false;
        }
        return;
    }
    DropHover();
}

void ElementRoot::DropHover() {
    if (hover_) {
        // This leave carries no position: point and flags stay zero.
        ElementEvent leave;
        leave.type = ElementEvent::Leave;
        leave.time = platform::GetTickCount();
        hover_->OnMouseLeave(leave);
        hover_ = nullptr;
    }
    if (cursorSaved_) {
        platform::SetCursor(savedCursor_);
        cursorSaved_ = false;
    }
}

void ElementRoot::OnMouseEnter(const ElementEvent&) {}

void ElementRoot::OnMouseLeave(const ElementEvent&) {
    DropHover();
}

bool ElementRoot::OnWheel(const ElementEvent& event) {
    // Goes to the hover element first, else the one under the point, and bubbles up until an
    // enabled element consumes it.
    Element* target = hover_ ? hover_ : HitTest(event.point);
    for (; target && target != this; target = target->parent())
        if (target->mouseEnabled() && target->OnWheel(InElement(event, target)))
            return true;
    return false;
}

void ElementRoot::Forget(Element* subtree) {
    if (IsInside(hover_, subtree))
        hover_ = nullptr;
    if (IsInside(capture_, subtree))
        capture_ = nullptr;
    if (IsInside(lastPressed_, subtree))
        lastPressed_ = nullptr;
}

void ElementRoot::Invalidate(const Rect& rect, bool immediate) {
    if (rect.IsEmpty())
        return;
    // Example: {0,0,10,10} then {20,0,30,10} leave pending {0,0,30,10}, with a single message
    // posted.
    pending_ = pending_.IsEmpty() ? rect : platform::UnionRects(pending_, rect);
    // Once an immediate request is made, this and every later invalidation skip posting until
    // Paint or RedrawPending clears the flag.
    if (immediate || immediatePaint_) {
        immediatePaint_ = true;
        return;
    }
    if (!repaintPosted_ && host_ != WindowHandle::None) {
        // repaintPosted_ holds whether posting succeeded, so a failed post is tried again on the
        // next invalidation.
        repaintPosted_ = platform::PostMessage(host_, RepaintMessage, 0, 0);
    }
    repaintPending_ = true;
}

void ElementRoot::Paint(PaintBuffer& buffer) {
    // With nothing pending nothing is drawn, which is why PaintWindow adds the update region
    // first.
    if (pending_.IsEmpty())
        return;
    // The background covers the pending area before the children paint over it; the root paints no
    // content of its own.
    if (backgroundFill_ && buffer.IsActive())
        buffer.dc().FillSolidRect(pending_, backgroundColour_);
    PaintChildren(buffer);
    pending_ = {};
    immediatePaint_ = repaintPosted_ = repaintPending_ = false;
}

namespace {

struct RedrawChildren {
    WindowHandle host;
    Rect pending;
};

bool RedrawChild(WindowHandle child, platform::LParam param) {
    auto* redraw = reinterpret_cast<RedrawChildren*>(param);
    Point origin{0, 0};
    platform::MapWindowPoints(child, redraw->host, &origin, 1);
    Rect client;
    platform::GetClientRect(child, &client);
    // The pending rectangle is moved into the child's client coordinates and cut to its client
    // area.
    Rect area = platform::IntersectRects(platform::OffsetRect(redraw->pending, -origin.x, -origin.y), client);
    if (area.IsEmpty())
        return true;
    unsigned flags = platform::RDW_INVALIDATE | platform::RDW_NOCHILDREN | platform::RDW_FRAME;
    // Only windows of this thread are updated at once; the others are just invalidated.
    if (platform::GetWindowThreadId(child) == platform::GetCurrentThreadId())
        flags |= platform::RDW_UPDATENOW;
    platform::RedrawWindow(child, &area, flags);
    return true;
}

} // namespace

void ElementRoot::RedrawPending() {
    if (!pending_.IsEmpty() && host_ != WindowHandle::None) {
        // Copied first: the synchronous paint of RDW_UPDATENOW reaches PaintWindow, whose root
        // Paint clears pending_, yet the child windows still need the area.
        Rect area = pending_;
        platform::RedrawWindow(host_, &area,
                               platform::RDW_INVALIDATE | platform::RDW_NOCHILDREN | platform::RDW_UPDATENOW);
        RedrawChildren redraw{host_, area};
        platform::EnumChildWindows(host_, RedrawChild, reinterpret_cast<platform::LParam>(&redraw));
    }
    // Cleared even without a host, so the flags never stay set.
    pending_ = {};
    immediatePaint_ = repaintPosted_ = repaintPending_ = false;
}

void ElementRoot::RefreshAll() {
    struct Walk {
        static void Refresh(Element& element) {
            element.OnRefresh();
            for (auto& child : element.children())
                Refresh(*child);
        }
    };
    Walk::Refresh(*this);
}

} // namespace postern::skin
