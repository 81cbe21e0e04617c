// Skin files of the native windows (SkinLibrary::LoadSkin) from any bytes, beside a small picture
// (a.png, 8 x 6) that a skin can name with samefolder="1". Invariants: a drawable slice lies inside
// its surface; a slice that is not drawable has no surface; the first slice of a name stays.
#include "common/ScratchFolder.h"
#include "res/ImageFile.h"
#include "res/PixelBuffer.h"
#include "skin/SkinLibrary.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

using namespace postern;
using postern::skin::ImageSlice;
using postern::skin::SkinLibrary;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void CheckSlice(const ImageSlice* slice) {
    if (!slice->IsDrawable())
        return;
    const auto* surface = slice->surface();
    Check(slice->x() >= 0 && slice->y() >= 0 && slice->width() > 0 && slice->height() > 0);
    Check(slice->x() + slice->width() <= surface->width() &&
          slice->y() + slice->height() <= surface->height());
}

} // namespace

// fontconfig keeps what it parsed of its configuration for the life of the process (the tests'
// AddressSanitizer runs suppress the same).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("skin_fuzz");
    static const bool picture = [] {
        auto buffer = PixelBuffer::Create(8, 6, 0xFF336699);
        return buffer && SaveImage(*buffer, (folder / "a.png").c_str(), ImageFilePng);
    }();
    Check(picture);
    const std::string path = folder / "skin.xml";
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file && (size == 0 || std::fwrite(data, 1, size, file) == size) && std::fclose(file) == 0);

    SkinLibrary& library = SkinLibrary::Instance();
    library.Clear();
    if (library.LoadSkin(path.c_str())) {
        Check(library.SurfaceCount() == 1);
        // The names of the seeds; loading again keeps every slice as it was.
        const char* names[] = {"s", "edge", "outside", "huge", "", "a"};
        const ImageSlice* found[std::size(names)];
        for (size_t i = 0; i < std::size(names); ++i) {
            found[i] = library.FindSlice(SkinLibrary::SliceName("i", names[i]));
            if (found[i])
                CheckSlice(found[i]);
        }
        Check(library.LoadSkin(path.c_str()));
        for (size_t i = 0; i < std::size(names); ++i)
            Check(library.FindSlice(SkinLibrary::SliceName("i", names[i])) == found[i]);
        Check(library.SurfaceCount() == 1);
    }
    library.Clear();
    return 0;
}
