#pragma once
// The light element framework of the system's own pop-up windows: a tree of windowless elements,
// each a rectangle that paints itself into its window's paint buffer and receives mouse input. The
// root (ElementRoot) routes input and collects repaints; a real window (ElementHostWnd) owns the root.
#include "platform/window/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace postern::skin {

class PaintBuffer;
class ElementRoot;
class Element;

struct ElementEvent {
    enum Type : int { Press = 1, Drag = 2, Release = 3, Move = 4, Enter = 5, Leave = 6, Wheel = 9 };
    int type = 0;
    uint32_t time = 0; // tick count when the event was made
    uint32_t flags = 0;
    platform::Point point; // in the coordinates of the element that receives the event
    int32_t extra = 0;     // wheel: the signed wheel delta
};

// Event flags.
constexpr uint32_t EventShift = 0x1;
constexpr uint32_t EventCtrl = 0x2;
constexpr uint32_t EventAlt = 0x4;
constexpr uint32_t EventLeftButton = 0x8;
constexpr uint32_t EventMiddleButton = 0x10;
constexpr uint32_t EventRightButton = 0x20;
constexpr uint32_t EventDoubleClick = 0x10000;
constexpr uint32_t EventSecondPress = 0x20000;

// Lays an element out (its children's rectangles) when it is asked to.
class LayoutController {
public:
    virtual ~LayoutController() = default;
    virtual void LayOut(Element& element) = 0;
};

class Element {
public:
    Element() = default;
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const platform::Rect& rect() const { return rect_; }
    platform::Point absolutePosition() const { return absolute_; }
    bool visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool mouseEnabled() const { return mouseEnabled_; }
    void SetMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    Element* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Element>>& children() const { return children_; }
    void SetLayoutController(LayoutController* controller) { layout_ = controller; }

    // Adds at the end (painted last, hit first); returns the child.
    Element* AddChild(std::unique_ptr<Element> child);
    // Takes a child out of the tree; the root forgets it (hover, capture, last pressed) first.
    std::unique_ptr<Element> RemoveChild(Element* child);

    // Invalidates the old and the new area; nothing when the rectangle is unchanged.
    void SetElementRect(const platform::Rect& rect);
    // The deepest visible element holding the point (in this element's coordinates); this when no child.
    Element* HitTest(platform::Point point);
    // A point of an ancestor's coordinates in this element's, and back.
    platform::Point FromAncestor(const Element* ancestor, platform::Point point) const;
    platform::Point ToAncestor(const Element* ancestor, platform::Point point) const;
    ElementRoot* Root();

    // ---- hooks --------------------------------------------------------------------------------
    virtual bool OnPress(const ElementEvent& event, int32_t* result);
    virtual void OnDrag(const ElementEvent& event);
    virtual void OnRelease(const ElementEvent& event, int flag);
    virtual void OnMouseMove(const ElementEvent& event);
    virtual void OnMouseEnter(const ElementEvent& event);
    virtual void OnMouseLeave(const ElementEvent& event);
    virtual void OnRefresh();
    virtual void OnRectChanged(const platform::Rect& oldRect, const platform::Rect& newRect);
    virtual void Layout();
    virtual void InvalidateSelf();
    // A rectangle in this element's parent's coordinates... of the root: forwards to the root.
    virtual void Invalidate(const platform::Rect& rect, bool immediate);
    virtual void PaintContent(PaintBuffer& buffer);
    virtual void Paint(PaintBuffer& buffer);
    virtual void PaintChildren(PaintBuffer& buffer);
    virtual platform::WindowHandle GetHostWindow();
    virtual platform::CursorHandle GetCursorAt(int type, int x, int y);
    virtual bool OnWheel(const ElementEvent& event);

protected:
    virtual ElementRoot* AsRoot() { return nullptr; }
    void UpdateAbsolute();

private:
    std::string name_;
    platform::Rect rect_;
    platform::Point absolute_;
    bool visible_ = true;
    bool mouseEnabled_ = true;
    std::vector<std::unique_ptr<Element>> children_;
    LayoutController* layout_ = nullptr;
    Element* parent_ = nullptr;
};

} // namespace postern::skin
