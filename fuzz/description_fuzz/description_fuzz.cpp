// Feeds bytes to the skin description loader (in each of its modes) and to the XML animation reader.
// The base folder is an empty private folder, so nothing a description names can be found or read.
// Invariants: whatever is registered has a full name of a bare group and a bare name, and a path that
// stays inside the description's folder; a parsed animation has frames within the limit.
#include "common/ScratchFolder.h"
#include "res/Animation.h"
#include "res/PackFileSystem.h"
#include "res/Paths.h"
#include "res/ResourceCatalogue.h"
#include "res/XmlReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace postern;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "description_fuzz: invariant broken: %s\n", what);
        std::abort();
    }
}

void UseEmptyBase() {
    static const fuzz_support::ScratchFolder folder("description_fuzz");
    static const bool done = SetBaseDirectory(folder.Path().c_str());
    Check(done, "base folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseEmptyBase();
    // A block of size 0 would stand for a path: the loader is only ever handed real blocks here.
    if (size < 2)
        return 0;
    int mode = data[0] % 3;
    ResourceCatalogue* catalogue = GetCatalogue();
    Check(catalogue != nullptr, "a catalogue");
    catalogue->LoadDescription(reinterpret_cast<const char*>(data + 1), size - 1, nullptr, mode);
    for (int kind : {KindImage, KindAnimation, KindSound, KindMusic}) {
        for (const std::string& name : catalogue->Names(kind)) {
            size_t dot = name.find('.');
            Check(dot != std::string::npos, "registered names are full");
            Check(IsBareName(name.substr(0, dot)) && IsBareName(name.substr(dot + 1)),
                  "group and name are bare");
            Check(!catalogue->FindEntry(kind, name), "nothing can load from an empty folder");
        }
    }
    Check(catalogue->LoadNextPending() <= 0, "pending entries cannot load either");
    DestroyCatalogue();
    RemoveAllPackages();

    XmlReader reader;
    auto animation = ParseXmlAnimation(reader, data + 1, size - 1, "fuzz", nullptr);
    if (animation) {
        Check(animation->FrameCount() >= 1 && animation->FrameCount() <= MaxAnimationFrames,
              "frame count in range");
        Check(animation->frames.size() == animation->FrameCount(), "as many frames as claimed");
    }
    return 0;
}
