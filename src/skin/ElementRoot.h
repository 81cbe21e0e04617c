#pragma once
// The root of an element tree: turns its host window's mouse input into element events and routes
// them (hover, capture, presses bubbling up to the first element that takes them), and gathers the
// areas to repaint into one pending rectangle that a posted message repaints later.
#include "native/GdiObjects.h"
#include "skin/Element.h"

namespace postern::skin {

// Posted to a host to repaint its pending rectangle; sent to host windows to refresh their elements.
constexpr unsigned RepaintMessage = 0x26B8;
constexpr unsigned RefreshMessage = 0x26B9;

class ElementRoot final : public Element {
public:
    ElementRoot() = default;

    void SetHost(platform::WindowHandle host) { host_ = host; }
    platform::WindowHandle GetHostWindow() override { return host_; }

    Element* captureElement() const { return capture_; }
    Element* hoverElement() const { return hover_; }
    Element* lastPressedElement() const { return lastPressed_; }
    const platform::Rect& pendingRect() const { return pending_; }
    void SetBackgroundFill(bool on, native::ColourRef colour) {
        backgroundFill_ = on;
        backgroundColour_ = colour;
    }

    // Routing.
    bool OnPress(const ElementEvent& event, int32_t* result) override;
    void OnDrag(const ElementEvent& event) override;
    void OnRelease(const ElementEvent& event, int flag) override;
    void OnMouseMove(const ElementEvent& event) override;
    void OnMouseEnter(const ElementEvent& event) override;
    void OnMouseLeave(const ElementEvent& event) override;
    bool OnWheel(const ElementEvent& event) override;
    // Drops the hover element (the mouse left the window).
    void DropHover();
    // Clears every reference into a subtree that leaves the tree.
    void Forget(Element* subtree);

    // Adds the rectangle (root coordinates) to the pending one; posts one RepaintMessage per batch.
    void Invalidate(const platform::Rect& rect, bool immediate) override;
    // Paints the pending rectangle (if any) and clears it.
    void Paint(PaintBuffer& buffer) override;
    // RepaintMessage: redraws the host and its child windows over the pending rectangle.
    void RedrawPending();
    // Depth first, parent before children.
    void RefreshAll();

protected:
    ElementRoot* AsRoot() override { return this; }

private:
    void SetHover(Element* element, const ElementEvent& event);
    ElementEvent InElement(const ElementEvent& event, const Element* element) const;

    Element* capture_ = nullptr;
    Element* hover_ = nullptr;
    Element* lastPressed_ = nullptr;
    int32_t pressResult_[3] = {};
    platform::WindowHandle host_ = platform::WindowHandle::None;
    platform::CursorHandle savedCursor_ = platform::CursorHandle::None;
    bool cursorSaved_ = false;
    uint32_t pressFlags_ = 0;
    platform::Point pressPoint_;
    bool backgroundFill_ = false;
    native::ColourRef backgroundColour_ = 0xFFFFFF;
    platform::Rect pending_;
    bool immediatePaint_ = false;
    bool repaintPosted_ = false;
    bool repaintPending_ = false;
};

} // namespace postern::skin
