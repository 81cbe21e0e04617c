#pragma once
// Input-method contexts: one per top-level window, holding whether the input method is open, the font
// of its composition and where the composition window goes. The headless backend only records them;
// a display backend applies them (DisplayBackend::InputMethodChanged). Committed text arrives through
// Input.h: one WM_IME_CHAR per double-byte character, WM_CHAR for single bytes.
#include "platform/text/Font.h"
#include "platform/window/Window.h"

#include <cstdint>

namespace postern::platform {

enum class ImeContext : std::uintptr_t { None = 0 };

// Composition window styles.
constexpr uint32_t CFS_DEFAULT = 0x0000;
constexpr uint32_t CFS_RECT = 0x0001;
constexpr uint32_t CFS_POINT = 0x0002;
constexpr uint32_t CFS_FORCE_POSITION = 0x0020;

// WM_IME_COMPOSITION's lParam: the composition text changed.
constexpr uint32_t GCS_COMPSTR = 0x0008;

struct CompositionForm {
    uint32_t style = CFS_DEFAULT;
    Point currentPos; // client coordinates of the window the context was taken for
    Rect area;
};

// The context of the window's top-level window; None for no window. Pair with ImmReleaseContext.
ImeContext ImmGetContext(WindowHandle window);
bool ImmReleaseContext(WindowHandle window, ImeContext context);
// Open (the default) lets the display's input method compose for the window; closed, keys reach the
// window as plain keys. False for a context whose window is gone.
bool ImmSetOpenStatus(ImeContext context, bool open);
bool ImmGetOpenStatus(ImeContext context);
bool ImmSetCompositionFontA(ImeContext context, const LogFont* font);
bool ImmGetCompositionFontA(ImeContext context, LogFont* font);
// The position is kept in screen coordinates, so that moving the window afterwards does not move it.
bool ImmSetCompositionWindow(ImeContext context, const CompositionForm* form);
// The form as set, with currentPos and area in screen coordinates.
bool ImmGetCompositionWindow(ImeContext context, CompositionForm* form);

} // namespace postern::platform
