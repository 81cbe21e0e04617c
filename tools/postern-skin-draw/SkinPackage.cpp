/*
 * Turns a drawn skin into files in a folder and a zip package. Entries lists every member in one
 * fixed order, with texts built here and pictures borrowed from the skin. WriteSkin writes each
 * member into the folder and reads each saved PNG back, so the zip holds the very bytes on disk.
 * Pack then deflates them into PACKAGE.partial, which is renamed over the package only once
 * complete. PackageMembers reports the same member names in the same order.
 */
#include "SkinPackage.h"

#include "res/ImageFile.h"

#include <minizip/zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace postern::skindraw {

namespace {

namespace fs = std::filesystem;

// The group of the login window's resources, and the folders of the package.
constexpr const char* Group = "login";
constexpr const char* Description = "login.xml";
constexpr const char* NativeFolder = "skin";

// A rect is written as "x,y,width,height", so {0, 16, 20, 16} becomes "0,16,20,16".
std::string RectText(const PixelRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

std::string ImageFile(const FrameSheet& sheet) {
    return std::string(Group) + "/" + sheet.name + ".png";
}

std::string AnimationFile(const FrameSheet& sheet) {
    return std::string(Group) + "/" + sheet.name + ".xml";
}

// All image elements come first, then all animation elements, each in the order of skin.login.
std::string DescriptionText(const DrawnSkin& skin) {
    std::string text = "<?xml version=\"1.0\"?>\n"
                       "<!-- The login window's default skin. Every picture is drawn by postern-skin-draw;\n"
                       "     a skin replaces any of them by giving the same names. -->\n"
                       "<skin name=\"login\">\n";
    for (const FrameSheet& sheet : skin.login)
        text += "  <image name=\"" + sheet.name + "\" file=\"" + ImageFile(sheet) + "\"/>\n";
    for (const FrameSheet& sheet : skin.login)
        text += "  <animation name=\"" + sheet.name + "\" file=\"" + AnimationFile(sheet) + "\"/>\n";
    return text + "</skin>\n";
}

// The size is the sheet's animation frame size. Each frame names its picture as login.NAME with
// its rect, and only busy frames after the first carry a delay of 2.
std::string AnimationText(const FrameSheet& sheet) {
    // Busy frames after the first are a sweep: two window frames each keep it smooth but calm.
    const bool sweep = sheet.name == "busy";
    std::string text =
        "<animation size=\"" + std::to_string(sheet.width) + "," + std::to_string(sheet.height) + "\">\n";
    for (size_t i = 0; i < sheet.frames.size(); ++i) {
        text += "  <frame image=\"" + std::string(Group) + "." + sheet.name + "\" rect=\"" +
                RectText(sheet.frames[i]) + "\"";
        if (sweep && i > 0)
            text += " delay=\"2\"";
        text += "/>\n";
    }
    return text + "</animation>\n";
}

// The slice file names its picture as NAME.png in the same folder, matching the picture Entries
// places beside it under skin/.
std::string SliceFileText(const SliceSheet& sheet) {
    std::string text =
        "<image name=\"" + sheet.name + "\" file=\"" + sheet.name + ".png\" samefolder=\"1\">\n";
    for (const Slice& slice : sheet.slices)
        text += "  <slice name=\"" + slice.name + "\" x=\"" + std::to_string(slice.rect.x) + "\" y=\"" +
                std::to_string(slice.rect.y) + "\" width=\"" + std::to_string(slice.rect.width) +
                "\" height=\"" + std::to_string(slice.rect.height) + "\"/>\n";
    return text + "</image>\n";
}

// One file of the skin: its member name, and either its text or its picture.
struct Entry {
    std::string member;
    std::string text;
    // Non-null for a picture member, in which case text is unused; it is borrowed from the skin
    // and valid only while the skin lives.
    const PixelBuffer* picture = nullptr;
};

std::vector<Entry> Entries(const DrawnSkin& skin) {
    // Order: the description, then each login sheet's picture and animation, then each native
    // sheet's slice file and picture.
    std::vector<Entry> entries{{Description, DescriptionText(skin), nullptr}};
    for (const FrameSheet& sheet : skin.login) {
        entries.push_back({ImageFile(sheet), {}, sheet.pixels.get()});
        entries.push_back({AnimationFile(sheet), AnimationText(sheet), nullptr});
    }
    for (const SliceSheet& sheet : skin.native) {
        const std::string base = std::string(NativeFolder) + "/" + sheet.name;
        entries.push_back({base + ".xml", SliceFileText(sheet), nullptr});
        entries.push_back({base + ".png", {}, sheet.pixels.get()});
    }
    return entries;
}

bool ReadWhole(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end sets eof and fail, so success only requires that the file opened and no
    // hard read error occurred.
    return !in.bad() && in.is_open();
}

bool WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

// Closes the archive, with no global comment, whenever Pack returns early while the pointer still
// owns it.
struct ZipCloser {
    void operator()(void* zip) const { zipClose(static_cast<zipFile>(zip), nullptr); }
};

bool Pack(const std::vector<std::pair<std::string, std::string>>& files, const std::string& path,
          std::string* error) {
    std::unique_ptr<void, ZipCloser> zip(zipOpen64(path.c_str(), APPEND_STATUS_CREATE));
    if (!zip) {
        *error = "cannot create " + path;
        return false;
    }
    // A fixed date keeps the package's bytes the same from one build to the next.
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2020;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    // Each member is deflated at the best level; the first failing open, write or close stops
    // packing and names the member.
    for (const auto& [member, bytes] : files) {
        if (zipOpenNewFileInZip(zip.get(), member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_BEST_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(zip.get(), bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK ||
            zipCloseFileInZip(zip.get()) != ZIP_OK) {
            *error = "cannot write " + member + " into " + path;
            return false;
        }
    }
    // The pointer is released first so the closer cannot close the archive again, and the result
    // of the final close is checked as well.
    if (zipClose(zip.release(), nullptr) != ZIP_OK) {
        *error = "cannot finish " + path;
        return false;
    }
    return true;
}

} // namespace

std::vector<std::string> PackageMembers(const DrawnSkin& skin) {
    std::vector<std::string> names;
    for (const Entry& entry : Entries(skin))
        names.push_back(entry.member);
    return names;
}

bool WriteSkin(const DrawnSkin& skin, const std::string& folder, const std::string& package,
               std::string* error) {
    std::vector<std::pair<std::string, std::string>> files;
    // Errors from creating directories are swallowed here and surface as a failed write or a
    // failed zip create.
    std::error_code ignored;
    for (const Entry& entry : Entries(skin)) {
        const fs::path path = fs::path(folder) / entry.member;
        fs::create_directories(path.parent_path(), ignored);
        // Text members are used as they are; for picture members, bytes is replaced by the saved
        // file's contents.
        std::string bytes = entry.text;
        const bool written =
            entry.picture ? SaveImage(*entry.picture, path.c_str(), ImageFilePng) && ReadWhole(path, bytes)
                          : WriteWhole(path, bytes);
        // A failure stops at that member and leaves the files already written in the folder.
        if (!written) {
            *error = "cannot write " + path.string();
            return false;
        }
        files.emplace_back(entry.member, std::move(bytes));
    }
    const fs::path target(package);
    fs::create_directories(target.parent_path(), ignored);
    const std::string partial = package + ".partial";
    // A failed pack removes the partial archive and leaves any earlier package untouched.
    if (!Pack(files, partial, error)) {
        fs::remove(partial, ignored);
        return false;
    }
    // Filesystem calls clear their error_code on success, so ignored here reflects only the
    // rename, which replaces an existing package.
    fs::rename(partial, target, ignored);
    if (ignored) {
        *error = "cannot move " + partial + " to " + package + ": " + ignored.message();
        return false;
    }
    return true;
}

} // namespace postern::skindraw
