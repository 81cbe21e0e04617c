/*
 * Keeps a tree of rectangles, each placed relative to its parent, with a cached absolute position
 * in root coordinates that UpdateAbsolute refreshes down the subtree whenever a parent link or
 * rectangle changes. Hit testing walks down through the topmost visible child, painting walks the
 * tree in the opposite order, and any element's invalidation climbs to the root, which gathers the
 * areas. The base hooks do nothing, so subclasses override only what they need.
 */
#include "skin/Element.h"

#include "skin/ElementRoot.h"
#include "skin/PaintBuffer.h"

#include <algorithm>

namespace postern::skin {

using platform::Point;
using platform::Rect;

Element::~Element() = default;

// parent_ must be set before UpdateAbsolute, which adds the parent's absolute position.
Element* Element::AddChild(std::unique_ptr<Element> child) {
    child->parent_ = this;
    child->UpdateAbsolute();
    children_.push_back(std::move(child));
    return children_.back().get();
}

std::unique_ptr<Element> Element::RemoveChild(Element* child) {
    auto found = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
    if (found == children_.end())
        return nullptr;
    // The root drops its hover, capture and last-pressed references into the subtree while Root()
    // can still reach it through the parent chain; a subtree not under a root skips this.
    if (ElementRoot* root = Root())
        root->Forget(child);
    std::unique_ptr<Element> taken = std::move(*found);
    children_.erase(found);
    taken->parent_ = nullptr;
    taken->UpdateAbsolute();
    return taken;
}

ElementRoot* Element::Root() {
    Element* element = this;
    while (element->parent_)
        element = element->parent_;
    return element->AsRoot();
}

// Example: parent absolute (10,20) and own rectangle starting at (5,5) give (15,25); every
// descendant is recomputed from this.
void Element::UpdateAbsolute() {
    absolute_ = {rect_.left, rect_.top};
    if (parent_) {
        absolute_.x += parent_->absolute_.x;
        absolute_.y += parent_->absolute_.y;
    }
    for (auto& child : children_)
        child->UpdateAbsolute();
}

void Element::SetElementRect(const Rect& rect) {
    if (rect == rect_)
        return;
    // Called once before the change, with the old rect_ and absolute_, and once after, so both the
    // vacated and the new area are repainted.
    InvalidateSelf();
    Rect old = rect_;
    rect_ = rect;
    UpdateAbsolute();
    OnRectChanged(old, rect);
    InvalidateSelf();
}

Element* Element::HitTest(Point point) {
    // Reverse order: the last child is painted on top, so it wins where siblings overlap.
    // mouseEnabled is not consulted here.
    for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
        Element* c = child->get();
        if (!c->visible_)
            continue;
        Point inner{point.x - c->rect_.left, point.y - c->rect_.top};
        if (inner.x >= 0 && inner.x < c->rect_.Width() && inner.y >= 0 && inner.y < c->rect_.Height())
            return c->HitTest(inner);
    }
    return this;
}

Point Element::FromAncestor(const Element* ancestor, Point point) const {
    // Example: child at (10,20) in the root, grandchild at (5,5) in the child: root point (30,40)
    // becomes (15,15) for the grandchild.
    for (const Element* e = this; e && e != ancestor; e = e->parent_) {
        point.x -= e->rect_.left;
        point.y -= e->rect_.top;
    }
    return point;
}

Point Element::ToAncestor(const Element* ancestor, Point point) const {
    for (const Element* e = this; e && e != ancestor; e = e->parent_) {
        point.x += e->rect_.left;
        point.y += e->rect_.top;
    }
    return point;
}

bool Element::OnPress(const ElementEvent&, int32_t*) {
    return false;
}
void Element::OnDrag(const ElementEvent&) {}
void Element::OnRelease(const ElementEvent&, int) {}
void Element::OnMouseMove(const ElementEvent&) {}
void Element::OnMouseEnter(const ElementEvent&) {}
void Element::OnMouseLeave(const ElementEvent&) {}
void Element::OnRefresh() {}
void Element::OnRectChanged(const Rect&, const Rect&) {}
void Element::PaintContent(PaintBuffer&) {}

void Element::Layout() {
    // The controller places the children first; the recursion then lays out each child inside its
    // new rectangle.
    if (layout_) {
        layout_->LayOut(*this);
        InvalidateSelf();
    }
    for (auto& child : children_)
        child->Layout();
}

void Element::InvalidateSelf() {
    // The root works in its own coordinates: the area is the element's absolute rectangle.
    Invalidate({absolute_.x, absolute_.y, absolute_.x + rect_.Width(), absolute_.y + rect_.Height()}, false);
}

void Element::Invalidate(const Rect& rect, bool immediate) {
    if (ElementRoot* root = Root(); root && root != this)
        root->Invalidate(rect, immediate);
}

void Element::Paint(PaintBuffer& buffer) {
    if (!visible_ || !buffer.IsActive())
        return;
    native::DrawingContext& dc = buffer.dc();
    const Rect absolute{absolute_.x, absolute_.y, absolute_.x + rect_.Width(), absolute_.y + rect_.Height()};
    if (!dc.RectVisible(absolute))
        return;
    // The viewport moves to the element's absolute corner so PaintContent draws from (0,0); it is
    // put back because children compute their own absolute origins.
    const Point base = dc.GetViewportOrg();
    const int saved = dc.SaveDC();
    dc.SetViewportOrg(base.x + absolute_.x, base.y + absolute_.y);
    // Each element clips to its own rectangle only, not to its parent's.
    const Rect device = platform::OffsetRect(absolute, base.x, base.y);
    dc.SelectClipRect(&device);
    PaintContent(buffer);
    dc.SetViewportOrg(base.x, base.y);
    PaintChildren(buffer);
    dc.RestoreDC(saved);
}

void Element::PaintChildren(PaintBuffer& buffer) {
    for (auto& child : children_)
        child->Paint(buffer);
}

platform::WindowHandle Element::GetHostWindow() {
    return parent_ ? parent_->GetHostWindow() : platform::WindowHandle::None;
}

platform::CursorHandle Element::GetCursorAt(int, int, int) {
    return platform::CursorHandle::None;
}

bool Element::OnWheel(const ElementEvent&) {
    return false;
}

} // namespace postern::skin
