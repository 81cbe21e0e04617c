#pragma once
// The cursors and the icon the library ships in itself, as loaded with its own module handle:
// LoadCursor(ThisModule(), LibraryHandCursorId) and LoadIcon(ThisModule(), LibraryIconId). A display
// backend turns a handle into pixels with GetCursorImage and GetIconImage.
#include "platform/window/Window.h"

#include <cstdint>
#include <vector>

namespace postern::platform {

// The hand the library's clickable texts, links and radio buttons show.
constexpr unsigned LibraryHandCursorId = 4002;
// The library's window icon.
constexpr unsigned LibraryIconId = 32512;

// Straight (not premultiplied) BGRA pixels, row by row; the hot spot counts for cursors only.
struct ResourceImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint32_t> pixels;
};

// The handles of the library's resources; None for an id it does not have.
CursorHandle LibraryCursor(unsigned id);
IconHandle LibraryIcon(unsigned id);
// False for a handle that names none of the library's images (system cursors are the display's).
bool GetCursorImage(CursorHandle cursor, ResourceImage* image);
bool GetIconImage(IconHandle icon, ResourceImage* image);

} // namespace postern::platform
