/*
 * Keeps each top-level window's input-method settings in that window's record, guarded by the
 * shared state lock. A context is a window handle cast to ImeContext, and it is accepted only
 * while that window exists and has no parent. Every setter goes through ChangeContext, which
 * applies the change under the lock and, only if it succeeds, tells the display backend after
 * releasing the lock. Getters copy the stored values out under the lock. Composition window
 * positions are stored already translated to screen coordinates.
 */
#include "platform/window/InputMethod.h"

#include "platform/window/WindowState.h"

namespace postern::platform {

using namespace detail;

namespace {

// A context is named by its top-level window's handle, so it dies with the window.
WindowObject* ContextWindowLocked(ImeContext context) {
    // A destroyed window or a child window's handle yields null, so a stale or non-root context
    // fails every call.
    WindowObject* w = Find(static_cast<WindowHandle>(context));
    return w && w->parent == WindowHandle::None ? w : nullptr;
}

// Applies a change under the lock and tells the backend afterwards.
template <typename Change> bool ChangeContext(ImeContext context, Change change) {
    WindowHandle root;
    {
        std::lock_guard lock(GetState().lock);
        WindowObject* w = ContextWindowLocked(context);
        if (!w || !change(*w))
            return false;
        root = w->handle;
    }
    // Called with the lock released, so the backend may call back into functions that take the
    // state lock.
    GetDisplayBackend().InputMethodChanged(root);
    return true;
}

} // namespace

ImeContext ImmGetContext(WindowHandle window) {
    std::lock_guard lock(GetState().lock);
    if (!Find(window))
        return ImeContext::None;
    return static_cast<ImeContext>(RootOf(window));
}

bool ImmReleaseContext(WindowHandle window, ImeContext context) {
    std::lock_guard lock(GetState().lock);
    // Nothing is freed here; the result is true only while the context is still the root of a live
    // window.
    return Find(window) && context != ImeContext::None && static_cast<ImeContext>(RootOf(window)) == context;
}

bool ImmSetOpenStatus(ImeContext context, bool open) {
    return ChangeContext(context, [&](WindowObject& w) {
        w.ime.open = open;
        return true;
    });
}

bool ImmGetOpenStatus(ImeContext context) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = ContextWindowLocked(context);
    return w && w->ime.open;
}

bool ImmSetCompositionFontA(ImeContext context, const LogFont* font) {
    if (!font)
        return false;
    return ChangeContext(context, [&](WindowObject& w) {
        w.ime.font = *font;
        // A face name without its terminator is cut, never read past the field.
        w.ime.font.faceName[FaceNameSize - 1] = '\0';
        w.ime.hasFont = true;
        return true;
    });
}

bool ImmGetCompositionFontA(ImeContext context, LogFont* font) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = ContextWindowLocked(context);
    // Also false when no font was ever set for this context, since hasFont starts unset.
    if (!w || !w->ime.hasFont || !font)
        return false;
    *font = w->ime.font;
    return true;
}

bool ImmSetCompositionWindow(ImeContext context, const CompositionForm* form) {
    if (!form)
        return false;
    return ChangeContext(context, [&](WindowObject& w) {
        // The context window's client origin: with the origin at (100,50), currentPos (10,20) is
        // stored as (110,70), and the area is shifted by the same amount.
        Point origin = ClientOriginScreenLocked(&w);
        w.ime.form = *form;
        w.ime.form.currentPos = Point{form->currentPos.x + origin.x, form->currentPos.y + origin.y};
        w.ime.form.area = OffsetRect(form->area, origin.x, origin.y);
        return true;
    });
}

bool ImmGetCompositionWindow(ImeContext context, CompositionForm* form) {
    std::lock_guard lock(GetState().lock);
    WindowObject* w = ContextWindowLocked(context);
    if (!w || !form)
        return false;
    *form = w->ime.form;
    return true;
}

} // namespace postern::platform
