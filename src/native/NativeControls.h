#pragma once
// The native controls, drawn by this layer with the glyph renderer and registered as window classes of
// the window layer: a single-line edit, a list box, a combo box (edit and list parts; the drop-down
// list is a pop-up window) and a static text. Their messages, notifications and styles are those of
// ControlConstants.h and behave as those numbers are documented to. Their colours come from the
// parent through the WM_CTLCOLOR* requests (wParam: the DrawingContext, lParam: the control; the
// answer is a BrushHandle, 0 for the system colours).
#include "native/ControlConstants.h"

#include <string>
#include <string_view>

namespace postern::native {

constexpr const char* EditClass = "EDIT";
constexpr const char* ListBoxClass = "LISTBOX";
constexpr const char* ComboBoxClass = "COMBOBOX";
constexpr const char* ComboListClass = "ComboLBox";
constexpr const char* StaticClass = "STATIC";

// Registers the classes once per process; true when they are registered.
bool RegisterNativeControls();

// The parts of a combo box. False for a window that is no combo box, or a record whose cbSize is wrong.
bool GetComboBoxInfo(WindowHandle combo, ComboBoxInfo* info);

// The clipboard of cut, copy and paste: text in the ANSI code page, the display's clipboard (or the
// process's own without one).
void SetClipboardText(std::string_view text);
std::string GetClipboardText();

} // namespace postern::native
