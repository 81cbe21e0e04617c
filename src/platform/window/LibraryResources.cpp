/*
 * Builds the library's own hand cursor and window icon as pixel images, and hands out handles for
 * them. A handle is its resource id OR'd with a high base bit, and each lookup compares against
 * the single handle its id maps to. Each image is built on first request into a function-local
 * static and then copied to the caller.
 */
#include "platform/window/LibraryResources.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace postern::platform {

namespace {

// Library resource handles sit above every system id, so the two never meet.
constexpr uintptr_t LibraryHandleBase = uintptr_t{1} << 20;

// Alpha sits in the top byte, so Clear is fully transparent and the other two are opaque.
constexpr uint32_t Clear = 0x00000000;
constexpr uint32_t Black = 0xFF000000;
constexpr uint32_t White = 0xFFFFFFFF;

// A pointing hand, 16 × 22: '#' outline, '.' fill. The tip of the finger is the hot spot.
constexpr std::array<std::string_view, 22> HandRows = {
    "     ##         ", "    #..#        ", "    #..#        ", "    #..#        ", "    #..#        ",
    "    #..###      ", "    #..#..###   ", "    #..#..#..## ", "    #..#..#..#.#", " ## #..#..#..#.#",
    "#..##........#.#", "#...#..........#", " #.............#", "  #............#", "  #............#",
    "   #...........#", "   #..........# ", "    #.........# ", "    #.........# ", "     #.......#  ",
    "     #.......#  ", "     #########  ",
};

// Checked at compile time, so MakeHand always yields exactly 16 × 22 = 352 pixels, matching the
// size it declares.
constexpr bool RowsAreSixteenWide() {
    for (std::string_view row : HandRows)
        if (row.size() != 16)
            return false;
    return true;
}
static_assert(RowsAreSixteenWide());

// The window icon, 32 × 32: a door in a rounded frame.
ResourceImage MakeIcon() {
    ResourceImage image{32, 32, 0, 0, std::vector<uint32_t>(32 * 32, Clear)};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // dx and dy are the distances to the nearest side and end. A corner pixel is cleared
            // when their sum is below 4, which cuts a triangle of 4+3+2+1 = 10 pixels from each
            // corner.
            int dx = std::min(x, 31 - x), dy = std::min(y, 31 - y);
            bool corner = dx + dy < 4;
            uint32_t colour = corner ? Clear : 0xFF3A5F8C; // frame
            // The door covers columns 10 to 21 and rows 6 to 27 inside the frame.
            if (!corner && x >= 10 && x < 22 && y >= 6 && y < 28)
                colour = 0xFF1C2E45; // door
            if (x == 19 && y == 17)
                colour = 0xFFE0C060; // handle
            image.pixels[static_cast<size_t>(y) * 32 + x] = colour;
        }
    }
    return image;
}

ResourceImage MakeHand() {
    // The hot spot (5,0) is the first '#' of the top row, the fingertip.
    ResourceImage image{16, 22, 5, 0, {}};
    for (std::string_view row : HandRows)
        for (char c : row)
            image.pixels.push_back(c == '#' ? Black : c == '.' ? White : Clear);
    return image;
}

} // namespace

CursorHandle LibraryCursor(unsigned id) {
    // Only id 4002 maps to a handle: 4002 gives (1 << 20) | 4002 = 1052578. Every other id gives
    // None.
    return id == LibraryHandCursorId ? static_cast<CursorHandle>(LibraryHandleBase | id) : CursorHandle::None;
}

IconHandle LibraryIcon(unsigned id) {
    return id == LibraryIconId ? static_cast<IconHandle>(LibraryHandleBase | id) : IconHandle::None;
}

bool GetCursorImage(CursorHandle cursor, ResourceImage* image) {
    if (cursor != LibraryCursor(LibraryHandCursorId) || !image)
        return false;
    // Built once on the first call; the initialisation of a function-local static is thread-safe
    // in C++11 and later.
    static const ResourceImage hand = MakeHand();
    *image = hand;
    return true;
}

bool GetIconImage(IconHandle icon, ResourceImage* image) {
    if (icon != LibraryIcon(LibraryIconId) || !image)
        return false;
    static const ResourceImage door = MakeIcon();
    *image = door;
    return true;
}

} // namespace postern::platform
