#pragma once
// A real window that owns an element tree: it turns its mouse messages into element events for the
// root, paints the tree off-screen on WM_PAINT and repaints the pending area on RepaintMessage.
// Subclasses handle further messages by overriding HandleMessage and passing the rest on.
#include "skin/ElementRoot.h"

#include <string>

namespace postern::skin {

class ElementHostWnd {
public:
    ElementHostWnd();
    virtual ~ElementHostWnd();
    ElementHostWnd(const ElementHostWnd&) = delete;
    ElementHostWnd& operator=(const ElementHostWnd&) = delete;

    // Creates the window (rectangle in the parent's client or screen coordinates); false on failure.
    bool CreateHost(uint32_t exStyle, uint32_t style, const platform::Rect& rect,
                    platform::WindowHandle parent, uintptr_t id = 0);
    void DestroyHost();
    platform::WindowHandle window() const { return window_; }
    ElementRoot& root() { return root_; }

protected:
    // Everything the window receives; the default handles the element messages and passes the rest
    // to DefWindowProc.
    virtual platform::LResult HandleMessage(unsigned message, platform::WParam wParam,
                                            platform::LParam lParam);
    // Paints the pending area of the tree into the window (WM_PAINT).
    virtual void PaintWindow();

private:
    static platform::LResult Procedure(platform::WindowHandle window, unsigned message,
                                       platform::WParam wParam, platform::LParam lParam);
    ElementEvent MakeEvent(int type, platform::WParam wParam, platform::LParam lParam) const;
    void OnMouseMessage(platform::WParam wParam, platform::LParam lParam);
    void OnPressMessage(unsigned message, platform::WParam wParam, platform::LParam lParam);
    void OnReleaseMessage(unsigned message, platform::WParam wParam, platform::LParam lParam);

    platform::WindowHandle window_ = platform::WindowHandle::None;
    ElementRoot root_;
    bool pressed_ = false;
    bool captured_ = false;
    platform::Point lastScreen_;
    bool movedOnce_ = false;
    unsigned tracking_ = 0; // the mouse-tracking request currently active
};

} // namespace postern::skin
