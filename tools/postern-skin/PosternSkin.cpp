// postern-skin: tools for skin authors. "check" loads a skin description through the resource
// catalogue the way the library does, then every image and animation it registers, and names each
// thing that would fail at run time.
#include "res/ImageFile.h"
#include "res/PackFileSystem.h"
#include "res/Paths.h"
#include "res/ResourceCatalogue.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace postern;

namespace {

// Packages of a description may be encrypted; their password never goes on a command line.
constexpr const char* PasswordVariable = "POSTERN_SKIN_PASSWORD";

int Usage() {
    std::fprintf(stderr,
                 "usage: postern-skin check [--base DIR] [--package ZIP]... DESCRIPTION\n"
                 "  Loads the skin description DESCRIPTION (relative to DIR, default: the current folder)\n"
                 "  and every image and animation it registers; reports each failure on standard error.\n"
                 "  Each --package ZIP (relative to DIR) is mounted first, the last one searched first, so\n"
                 "  that a packed skin is checked as the library reads it.\n"
                 "  Exit status: 0 when everything loads, 1 when something does not, 2 on wrong use.\n"
                 "  The password of encrypted packages comes from $%s.\n",
                 PasswordVariable);
    // Status 2 is the "wrong use" status named in the text above.
    return 2;
}

// Mounts the base and packages, loads the description, and then checks every image entry and every
// animation frame. Returns the exit status that Usage describes.
int Check(const char* base, const std::vector<const char*>& packages, const char* description) {
    if (base) {
        char absolute[PATH_MAX];
        // realpath fails for a path that does not exist. A folder that SetBaseDirectory rejects is
        // reported with the same message.
        if (!realpath(base, absolute) || !SetBaseDirectory(absolute)) {
            std::fprintf(stderr, "postern-skin: %s is not a folder\n", base);
            return 2;
        }
    } else {
        // Without --base, an empty base is set, which the usage text describes as the current
        // folder.
        SetBaseDirectory("");
    }
    // Packages are mounted in command-line order. The password is read from the environment for
    // each package and is null when the variable is unset.
    for (const char* package : packages)
        if (!AddPackage(package, std::getenv(PasswordVariable))) {
            std::fprintf(stderr, "postern-skin: %s cannot be opened as a package\n", package);
            // Packages that were already mounted are removed before the failure is returned.
            RemoveAllPackages();
            return 1;
        }
    ResourceCatalogue* catalogue = GetCatalogue();
    if (!catalogue) {
        std::fprintf(stderr, "postern-skin: no resource catalogue\n");
        return 1;
    }
    int problems = 0;
    // Every line the catalogue reports goes through this sink, so the final count adds its
    // problems to the frame checks below.
    catalogue->SetProblemSink([&problems](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        ++problems;
    });
    // Duplicates are reported and skipped rather than ending the check, so that one run names them all.
    if (!catalogue->LoadDescription(description, 0, std::getenv(PasswordVariable),
                                    RegisterPendingSkippingDuplicates)) {
        std::printf("%s: the description does not load\n", description);
        return 1;
    }
    // Entries registered while loading are promoted before any name list or lookup below.
    catalogue->PromotePending();

    std::vector<std::string> images = catalogue->Names(KindImage);
    std::vector<std::string> animations = catalogue->Names(KindAnimation);
    std::set<std::string> imageNames(images.begin(), images.end());
    std::set<std::string> unloadable;
    // Names that FindEntry does not return are kept, so frames can tell an image missing from the
    // description from one that fails to load.
    for (const std::string& name : images)
        if (!catalogue->FindEntry(KindImage, name))
            unloadable.insert(name);
    for (const std::string& name : animations) {
        Animation* animation = catalogue->GetAnimation(name);
        // An animation that GetAnimation does not return is skipped here without being counted.
        if (!animation)
            continue;
        for (size_t i = 0; i < animation->frames.size(); ++i) {
            const std::string& image = animation->frames[i]->imageName;
            if (!imageNames.count(image)) {
                std::fprintf(stderr, "animation %s, frame %zu: image %s is not in the description\n",
                             name.c_str(), i, image.c_str());
                ++problems;
            } else if (unloadable.count(image)) {
                std::fprintf(stderr, "animation %s, frame %zu: image %s does not load\n", name.c_str(), i,
                             image.c_str());
                ++problems;
            }
        }
    }
    // The temporary string lives until the end of the full expression, so its c_str stays valid
    // for printf; for example, 3 problems prints "3 problems".
    std::printf("%s: %zu images, %zu animations, %zu sounds, %zu music: %s\n", description, images.size(),
                animations.size(), catalogue->Names(KindSound).size(), catalogue->Names(KindMusic).size(),
                problems == 0 ? "everything loads" : (std::to_string(problems) + " problems").c_str());
    DestroyCatalogue();
    RemoveAllPackages();
    return problems == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "check") != 0)
        return Usage();
    const char* base = nullptr;
    const char* description = nullptr;
    std::vector<const char*> packages;
    for (int i = 2; i < argc; ++i) {
        // --base is accepted only once and DESCRIPTION only once. Options and DESCRIPTION may come
        // in any order. An unknown option, a repeat, or an option without a value leads to Usage.
        if (std::strcmp(argv[i], "--base") == 0 && i + 1 < argc && !base)
            base = argv[++i];
        else if (std::strcmp(argv[i], "--package") == 0 && i + 1 < argc)
            packages.push_back(argv[++i]);
        else if (argv[i][0] != '-' && !description)
            description = argv[i];
        else
            return Usage();
    }
    if (!description)
        return Usage();
    return Check(base, packages, description);
}
