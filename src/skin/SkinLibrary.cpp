/*
 * Loads skin files into the shared cache. Each load reads the XML root image and resolves its
 * image path, optionally beside the skin file. It decodes the PNG only when that path is not
 * cached yet, then registers each child rectangle under "image.slice". Slices hold pointers to
 * surfaces the same library owns.
 */
#include "skin/SkinLibrary.h"

#include "res/XmlReader.h"
#include "support/Logger.h"

#include <cstdlib>

namespace postern::skin {

namespace {

// The folder part of a path, separator included; empty without one.
std::string FolderOf(const std::string& path) {
    // A backslash is searched first, and '/' only when none exists, so "a/b\c/d" splits after
    // "a/b\".
    size_t at = path.rfind('\\');
    if (at == std::string::npos)
        at = path.rfind('/');
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string FileNameOf(const std::string& path) {
    size_t at = path.rfind('\\');
    if (at == std::string::npos)
        at = path.rfind('/');
    // With no separator the whole path is the file name: "x.png" stays "x.png".
    return at == std::string::npos ? path : path.substr(at + 1);
}

int IntAttribute(XmlElement element, const char* name) {
    // A missing attribute reads as "0", and atoi also yields 0 for non-numeric text.
    return std::atoi(XmlReader::Attribute(element, name, "0").c_str());
}

} // namespace

SkinLibrary& SkinLibrary::Instance() {
    static SkinLibrary library;
    return library;
}

std::string SkinLibrary::SliceName(const std::string& image, const std::string& slice) {
    return image + "." + slice;
}

bool SkinLibrary::LoadSkin(const char* path) {
    XmlReader reader;
    if (path == nullptr || !reader.LoadFile(path))
        return false;
    XmlElement image = reader.Root();
    if (image == nullptr)
        return false;
    std::string file = XmlReader::Attribute(image, "file");
    const std::string imageName = XmlReader::Attribute(image, "name");
    // Only the file name is kept and placed in the skin file's folder: path "skins/a.xml" with
    // file "img/b.png" gives "skins/b.png".
    if (XmlReader::HasAttribute(image, "samefolder") && IntAttribute(image, "samefolder") != 0)
        file = FolderOf(path) + FileNameOf(file);

    // The cache is keyed by the resolved path string, so two spellings of one file decode twice.
    auto found = surfaces_.find(file);
    if (found == surfaces_.end()) {
        auto surface = DibSurface::LoadPng(file.c_str());
        if (!surface) {
            LogMessage(0, "skin %s: image %s cannot be decoded", path, file.c_str());
            return false;
        }
        found = surfaces_.emplace(file, std::move(surface)).first;
    }
    DibSurface* surface = found->second.get();
    for (XmlElement child = XmlReader::FirstChild(image, nullptr); child != nullptr;
         child = XmlReader::NextSibling(child, nullptr)) {
        std::string name = SliceName(imageName, XmlReader::Attribute(child, "name"));
        // A name already registered keeps its first slice; later duplicates are skipped.
        if (slices_.count(name) != 0)
            continue;
        auto slice =
            std::make_unique<ImageSlice>(name, surface, IntAttribute(child, "x"), IntAttribute(child, "y"),
                                         IntAttribute(child, "width"), IntAttribute(child, "height"));
        slices_.emplace(std::move(name), std::move(slice));
    }
    return true;
}

ImageSlice* SkinLibrary::FindSlice(const std::string& name) const {
    auto found = slices_.find(name);
    return found == slices_.end() ? nullptr : found->second.get();
}

void SkinLibrary::Clear() {
    // Slices go first, before the surfaces they point into.
    slices_.clear();
    surfaces_.clear();
}

} // namespace postern::skin
