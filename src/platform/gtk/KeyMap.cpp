/*
 * Maps a GDK keyval to the virtual-key code the window layer uses. Letters of either case, digits
 * and F1 to F12 are found by offset within their contiguous keyval ranges. Every other key is
 * looked up in a fixed table, and 0 comes back for keys covered by neither.
 */
#include "platform/gtk/GtkDisplay.h"

#include <gdk/gdkkeysyms.h>

namespace postern::platform::gtk {

// Case is dropped: GDK_KEY_q and GDK_KEY_Q both give 'A' + 16, which is 'Q'.
unsigned VirtualKeyFromKeyval(unsigned keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return '0' + (keyval - GDK_KEY_0);
    // Keys past F12, such as F13, are outside this range and absent from the table below, so they
    // give 0.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return VK_F1 + (keyval - GDK_KEY_F1);
    // Shifted digits come as their symbols; the key is still the digit's.
    static constexpr struct {
        unsigned keyval;
        unsigned vk;
    } table[] = {
        {GDK_KEY_BackSpace, VK_BACK},
        {GDK_KEY_Tab, VK_TAB},
        {GDK_KEY_ISO_Left_Tab, VK_TAB},
        {GDK_KEY_Return, VK_RETURN},
        {GDK_KEY_KP_Enter, VK_RETURN},
        {GDK_KEY_Shift_L, VK_SHIFT},
        {GDK_KEY_Shift_R, VK_SHIFT},
        {GDK_KEY_Control_L, VK_CONTROL},
        {GDK_KEY_Control_R, VK_CONTROL},
        {GDK_KEY_Alt_L, VK_MENU},
        {GDK_KEY_Alt_R, VK_MENU},
        {GDK_KEY_Caps_Lock, VK_CAPITAL},
        {GDK_KEY_Escape, VK_ESCAPE},
        {GDK_KEY_space, VK_SPACE},
        {GDK_KEY_Prior, VK_PRIOR},
        {GDK_KEY_Next, VK_NEXT},
        {GDK_KEY_End, VK_END},
        {GDK_KEY_Home, VK_HOME},
        {GDK_KEY_Left, VK_LEFT},
        {GDK_KEY_Up, VK_UP},
        {GDK_KEY_Right, VK_RIGHT},
        {GDK_KEY_Down, VK_DOWN},
        {GDK_KEY_Insert, VK_INSERT},
        {GDK_KEY_Delete, VK_DELETE},
        {GDK_KEY_Num_Lock, VK_NUMLOCK},
        {GDK_KEY_Scroll_Lock, VK_SCROLL},
        {GDK_KEY_exclam, '1'},
        {GDK_KEY_at, '2'},
        {GDK_KEY_numbersign, '3'},
        {GDK_KEY_dollar, '4'},
        {GDK_KEY_percent, '5'},
        {GDK_KEY_asciicircum, '6'},
        {GDK_KEY_ampersand, '7'},
        {GDK_KEY_asterisk, '8'},
        {GDK_KEY_parenleft, '9'},
        {GDK_KEY_parenright, '0'},
        {GDK_KEY_semicolon, VK_OEM_1},
        {GDK_KEY_colon, VK_OEM_1},
        {GDK_KEY_equal, VK_OEM_PLUS},
        {GDK_KEY_plus, VK_OEM_PLUS},
        {GDK_KEY_comma, VK_OEM_COMMA},
        {GDK_KEY_less, VK_OEM_COMMA},
        {GDK_KEY_minus, VK_OEM_MINUS},
        {GDK_KEY_underscore, VK_OEM_MINUS},
        {GDK_KEY_period, VK_OEM_PERIOD},
        {GDK_KEY_greater, VK_OEM_PERIOD},
        {GDK_KEY_slash, VK_OEM_2},
        {GDK_KEY_question, VK_OEM_2},
        {GDK_KEY_grave, VK_OEM_3},
        {GDK_KEY_asciitilde, VK_OEM_3},
        {GDK_KEY_bracketleft, VK_OEM_4},
        {GDK_KEY_braceleft, VK_OEM_4},
        {GDK_KEY_backslash, VK_OEM_5},
        {GDK_KEY_bar, VK_OEM_5},
        {GDK_KEY_bracketright, VK_OEM_6},
        {GDK_KEY_braceright, VK_OEM_6},
        {GDK_KEY_apostrophe, VK_OEM_7},
        {GDK_KEY_quotedbl, VK_OEM_7},
    };
    // Linear search that returns on the first match. Several keyvals share one code (left and
    // right Shift, a symbol and its shifted partner), so a code cannot be turned back into a
    // single keyval.
    for (const auto& entry : table)
        if (entry.keyval == keyval)
            return entry.vk;
    // 0 means no virtual key is known for this keyval.
    return 0;
}

} // namespace postern::platform::gtk
