/*
 * Turns key names from the host into virtual-key strokes, and plays strokes and clicks as
 * synthetic input. KeyStrokeFromName tries the named keys first, then single letters and digits,
 * then F1 to F12. PlayKeyStroke wraps the press and release in Shift when the stroke asks for it.
 * ClickInWindow converts a client point to screen coordinates before it moves the pointer and
 * clicks the left button.
 */
#include "app/HostInput.h"

#include "platform/window/Input.h"

#include <array>
#include <string>

namespace postern {

namespace {

struct NamedKey {
    std::string_view name;
    unsigned virtualKey;
};

// Names match exactly, with case: "tab" is not found.
constexpr std::array NamedKeys{
    NamedKey{"Tab", platform::VK_TAB},           NamedKey{"Return", platform::VK_RETURN},
    NamedKey{"BackSpace", platform::VK_BACK},    NamedKey{"Escape", platform::VK_ESCAPE},
    NamedKey{"Caps_Lock", platform::VK_CAPITAL}, NamedKey{"Left", platform::VK_LEFT},
    NamedKey{"Right", platform::VK_RIGHT},       NamedKey{"Up", platform::VK_UP},
    NamedKey{"Down", platform::VK_DOWN},         NamedKey{"Home", platform::VK_HOME},
    NamedKey{"End", platform::VK_END},           NamedKey{"Delete", platform::VK_DELETE},
    NamedKey{"Insert", platform::VK_INSERT},     NamedKey{"space", platform::VK_SPACE},
};

constexpr int FunctionKeyCount = 12;

} // namespace

// For example, "q" gives 'Q' unshifted, "Q" gives 'Q' with Shift, and "F3" gives VK_F1 plus 2.
bool KeyStrokeFromName(std::string_view name, KeyStroke& stroke) {
    for (const NamedKey& key : NamedKeys) {
        if (key.name == name) {
            stroke = KeyStroke{key.virtualKey, false};
            return true;
        }
    }
    if (name.size() == 1) {
        char c = name[0];
        // Virtual keys of letters are the capitals; a capital name means the shifted key, as in X.
        if (c >= 'a' && c <= 'z') {
            stroke = KeyStroke{static_cast<unsigned>(c - 'a' + 'A'), false};
            return true;
        }
        if (c >= 'A' && c <= 'Z') {
            stroke = KeyStroke{static_cast<unsigned>(c), true};
            return true;
        }
        if (c >= '0' && c <= '9') {
            stroke = KeyStroke{static_cast<unsigned>(c), false};
            return true;
        }
        // Any other single character, such as punctuation, is refused.
        return false;
    }
    // Only F1 to F12 match; "F0" and "F13" return false.
    for (int n = 1; n <= FunctionKeyCount; ++n) {
        if (name == "F" + std::to_string(n)) {
            stroke = KeyStroke{platform::VK_F1 + static_cast<unsigned>(n - 1), false};
            return true;
        }
    }
    return false;
}

// Shift goes down before the key and comes up after it, so the key is seen as shifted.
void PlayKeyStroke(const KeyStroke& stroke) {
    if (stroke.shift)
        platform::InputKey(platform::VK_SHIFT, true);
    platform::InputKey(stroke.virtualKey, true);
    platform::InputKey(stroke.virtualKey, false);
    if (stroke.shift)
        platform::InputKey(platform::VK_SHIFT, false);
}

bool ClickInWindow(platform::WindowHandle window, int x, int y) {
    platform::Point point{x, y};
    // When the point cannot be converted, no input is sent at all.
    if (!platform::ClientToScreen(window, &point))
        return false;
    platform::InputMouseMove(point.x, point.y);
    platform::InputMouseButton(platform::MouseButton::Left, true);
    platform::InputMouseButton(platform::MouseButton::Left, false);
    return true;
}

} // namespace postern
