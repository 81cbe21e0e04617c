// What a window does with the messages its procedure leaves to the system.
#include "platform/window/WindowState.h"

#include <cstring>

namespace postern::platform {

using namespace detail;

// Handles the listed messages and returns 0 for every other one. Several cases forward the message
// to the parent, or send derived messages back through the window's own procedure with CallProc.
LResult DefWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_SETTEXT: {
        {
            std::lock_guard lock(GetState().lock);
            WindowObject* w = Find(window);
            if (!w)
                return 0;
            // A null lParam clears the text. The scope ends here so the state lock is not held
            // across NotifyBackendChanged.
            w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        }
        NotifyBackendChanged(window, ChangeText);
        return 1;
    }
    case WM_GETTEXT: {
        std::string text = GetWindowText(window);
        // wParam is the buffer size including the terminator; with a size of zero or no buffer,
        // nothing is written.
        if (wParam == 0 || !lParam)
            return 0;
        // At most wParam - 1 bytes are copied so the terminator fits. For text "Hello" and wParam
        // 4, n is 3, the buffer gets "Hel" and 3 is returned.
        size_t n = std::min<size_t>(text.size(), wParam - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return static_cast<LResult>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LResult>(GetWindowText(window).size());
    case WM_PAINT: {
        PaintStruct ps;
        BeginPaint(window, &ps);
        EndPaint(window, ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 0;
    case WM_IME_CHAR: {
        // A window that does not read committed text itself gets it as characters: the lead byte
        // of a double-byte character first, then its trail byte, as typing them would.
        auto lead = static_cast<uint8_t>((wParam >> 8) & 0xFF);
        // For wParam 0x82A0, lead is 0x82, so WM_CHAR 0x82 is sent and then WM_CHAR 0xA0. For
        // 0x41, lead is 0 and only WM_CHAR 0x41 is sent.
        if (lead != 0)
            CallProc(window, WM_CHAR, lead, lParam);
        CallProc(window, WM_CHAR, wParam & 0xFF, lParam);
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_WINDOWPOSCHANGED: {
        auto* pos = reinterpret_cast<const WindowPos*>(lParam);
        if (!pos)
            return 0;
        // A size change of a window that is not minimised is reported as WM_SIZE SIZE_RESTORED,
        // with the client rectangle's right and bottom packed into lParam.
        if (!(pos->flags & SWP_NOSIZE) && !IsIconic(window)) {
            Rect client;
            GetClientRect(window, &client);
            CallProc(window, WM_SIZE, SIZE_RESTORED, MakeLParam(client.right, client.bottom));
        }
        if (!(pos->flags & SWP_NOMOVE)) {
            Point origin;
            // The client origin, mapped into the parent's coordinates, becomes WM_MOVE's position.
            WindowHandle parent = GetAncestor(window, GA_PARENT);
            MapWindowPoints(window, parent, &origin, 1);
            CallProc(window, WM_MOVE, 0, MakeLParam(origin.x, origin.y));
        }
        return 0;
    }
    case WM_ACTIVATE:
        // On activation, focus moves to the window only when neither the window nor one of its
        // children already holds it.
        if (LoWord(wParam) != WA_INACTIVE && !IsIconic(window) && GetFocus() != window &&
            !IsChild(window, GetFocus()))
            SetFocus(window);
        return 0;
    case WM_MOUSEACTIVATE: {
        WindowHandle parent = GetAncestor(window, GA_PARENT);
        if (parent != WindowHandle::None) {
            // A nonzero answer from a parent decides the result. Otherwise the root window is
            // activated, unless it is already active or has WS_EX_NOACTIVATE.
            if (LResult r = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam))
                return r;
        }
        WindowHandle root = GetAncestor(window, GA_ROOT);
        if (root != GetActiveWindow() && !(GetWindowLongPtr(root, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
            SetActiveWindow(root);
        return MA_ACTIVATE;
    }
    case WM_SETCURSOR: {
        // The parent decides first; then the class cursor in the client area.
        WindowHandle parent = GetAncestor(window, GA_PARENT);
        if (parent != WindowHandle::None && SendMessage(parent, WM_SETCURSOR, wParam, lParam))
            return 1;
        // The hit-test code is the low word of lParam read as signed, so negative codes compare
        // correctly.
        if (static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam))) == HTCLIENT) {
            CursorHandle cursor;
            {
                std::lock_guard lock(GetState().lock);
                WindowObject* w = Find(window);
                cursor = w ? w->cls->windowClass.cursor : CursorHandle::None;
            }
            if (cursor != CursorHandle::None) {
                SetCursor(cursor);
                return 1;
            }
        }
        return 0;
    }
    case WM_MOUSEWHEEL: {
        WindowHandle parent = GetAncestor(window, GA_PARENT);
        // The wheel message bubbles up to the parent; a window without a parent returns 0.
        return parent != WindowHandle::None ? SendMessage(parent, message, wParam, lParam) : 0;
    }
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCAPTION) {
            // Moving by the caption: a window manager takes it over, else the window follows the
            // pointer until the button comes up.
            State& s = GetState();
            {
                std::lock_guard lock(s.lock);
                WindowObject* w = FindOwned(window);
                // Only a top-level window found by FindOwned, with the left button still down,
                // starts a move.
                if (!w || w->parent != WindowHandle::None || !(s.keys[VK_LBUTTON] & 0x80))
                    return 0;
            }
            // When the backend takes over the move, nothing is recorded. Otherwise the lock is
            // taken again and the window is looked up again, because the lock was released across
            // the backend call.
            if (GetDisplayBackend().BeginWindowMove(window))
                return 0;
            std::lock_guard lock(s.lock);
            if (WindowObject* w = FindOwned(window)) {
                // WM_NCMOUSEMOVE reads these three values to place the window while moveWindow
                // matches.
                s.moveWindow = window;
                s.moveAnchor = s.cursorPos;
                s.moveStartRect = w->rect;
            }
        }
        return 0;
    case WM_NCMOUSEMOVE: {
        Rect start;
        Point anchor;
        {
            State& s = GetState();
            std::lock_guard lock(s.lock);
            if (s.moveWindow != window)
                return 0;
            start = s.moveStartRect;
            anchor = s.moveAnchor;
        }
        // The new position is the start plus the pointer's travel from the anchor. With start
        // (100,50), anchor (300,60) and pointer (310,75), the window goes to (110,65).
        SetWindowPos(window, HWND_TOP, start.left + GetXParam(lParam) - anchor.x,
                     start.top + GetYParam(lParam) - anchor.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace postern::platform
