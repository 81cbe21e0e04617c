// postern-skin-draw: draws the login window's default skin (no picture comes from anywhere else),
// writes its files into a folder and packs them into the skin package the library mounts.
#include "LoginArt.h"
#include "NativeArt.h"
#include "Preview.h"
#include "SkinPackage.h"

#include "res/ImageFile.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace postern;
using namespace postern::skindraw;

namespace {

// Prints the help to stderr and returns 2, the wrong-use status, so each bad-argument path can end
// with return Usage().
int Usage() {
    std::fprintf(stderr,
                 "usage: postern-skin-draw [--preview PNG] FOLDER PACKAGE\n"
                 "  Draws the default login skin, writes its files into FOLDER and packs them into the\n"
                 "  zip PACKAGE (login.xml, login/*, skin/balloon.*, skin/combo.*). --preview also\n"
                 "  writes a picture of the composed window and of every image.\n"
                 "  Exit status: 0 done, 1 something could not be drawn or written, 2 wrong use.\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* preview = nullptr;
    const char* folder = nullptr;
    const char* package = nullptr;
    // The first plain argument is the folder and the second the package. A repeated --preview,
    // --preview with nothing after it, any other argument starting with '-' or a third plain
    // argument all end in Usage.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc && !preview)
            preview = argv[++i];
        else if (argv[i][0] != '-' && !folder)
            folder = argv[i];
        else if (argv[i][0] != '-' && !package)
            package = argv[i];
        else
            return Usage();
    }
    if (!folder || !package)
        return Usage();

    DrawnSkin skin;
    // All sheets are drawn before any is checked; an empty login list is reported as no font to
    // draw with.
    skin.login = DrawLoginSheets();
    skin.native.push_back(DrawBalloonSheet());
    skin.native.push_back(DrawComboSheet());
    if (skin.login.empty()) {
        std::fprintf(stderr, "postern-skin-draw: no font to draw the texts with\n");
        return 1;
    }
    // A native sheet without pixels is reported by name as out of memory.
    for (const SliceSheet& sheet : skin.native)
        if (!sheet.pixels) {
            std::fprintf(stderr, "postern-skin-draw: no memory for %s\n", sheet.name.c_str());
            return 1;
        }
    std::string error;
    if (!WriteSkin(skin, folder, package, &error)) {
        std::fprintf(stderr, "postern-skin-draw: %s\n", error.c_str());
        return 1;
    }
    // The preview is made only after the folder and package are written, so a preview failure
    // returns 1 with both already in place.
    if (preview) {
        auto picture = ComposePreview(skin);
        if (!picture || !SaveImage(*picture, preview, ImageFilePng)) {
            std::fprintf(stderr, "postern-skin-draw: cannot write the preview %s\n", preview);
            return 1;
        }
    }
    return 0;
}
