/*
 * Builds the login skin archive that the login window tests load. For each part from
 * LoginSkinParts it paints an atlas of frames side by side, each frame a solid colour that gets
 * darker frame by frame, and saves it as a PNG through the work folder. It also writes an
 * animation XML that points at the frame rectangles, and login.xml links each image to its
 * animation. The balloon and combo native skins are added as slice atlases, and then every member
 * is zipped into resources/skin/login.zip.
 */
#include "app/LoginSkinFixture.h"

#include "common/TempDir.h"
#include "common/ZipFixtures.h"
#include "res/ImageFile.h"
#include "res/PixelBuffer.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace postern::testing {

namespace {

// The image is saved to a file under work and read back, because archive members are held as byte
// strings. A failed save throws instead of yielding an empty member.
std::string PngBytes(const PixelBuffer& picture, const std::string& work, const std::string& name) {
    std::string path = work + "/" + name + ".png";
    if (!SaveImage(picture, path.c_str(), ImageFilePng))
        throw std::runtime_error("cannot write " + path);
    return testing_support::ReadFile(path);
}

// Subtracts 24 per step from each of the low three bytes, clamped at zero, and keeps the top byte.
// Example: 0xFF3070C0 at step 2 loses 48 per channel, so 0x30 becomes 0x00, 0x70 becomes 0x40 and
// 0xC0 becomes 0x90, giving 0xFF004090.
uint32_t Darker(uint32_t colour, int step) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        int channel = static_cast<int>((colour >> shift) & 0xFF) - 24 * step;
        out |= static_cast<uint32_t>(std::max(channel, 0)) << shift;
    }
    return out;
}

// A skin file of the native windows: one picture, slices side by side.
void AddNativeSkin(testing_support::Members& members, const std::string& work, const std::string& image,
                   const std::vector<std::string>& slices, int width, int height, uint32_t colour) {
    // The picture is as wide as all its slices together, with slice i starting at x = i*width; the
    // combo's 10 slices of 8 pixels give an 80-pixel-wide image.
    auto picture = PixelBuffer::Create(width * static_cast<int>(slices.size()), height, colour);
    std::string xml = "<image name=\"" + image + "\" file=\"" + image + ".png\" samefolder=\"1\">";
    for (size_t i = 0; i < slices.size(); ++i)
        xml += "<slice name=\"" + slices[i] + "\" x=\"" + std::to_string(i * width) + "\" y=\"0\" width=\"" +
               std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"/>";
    xml += "</image>";
    members.emplace_back("skin/" + image + ".xml", xml);
    members.emplace_back("skin/" + image + ".png", PngBytes(*picture, work, image));
}

} // namespace

// The list is built once, on the first call, as a function-local static, so the references
// LoginSkinPart returns stay valid.
const std::vector<SkinPart>& LoginSkinParts() {
    static const std::vector<SkinPart> parts = {
        {"background", 1, 397, 286, 0xFFE8ECF2},  {"busy", 12, 386, 16, 0xFF3070C0},
        {"close", 4, 20, 20, 0xFFC03030},         {"login", 4, 84, 30, 0xFF20A040},
        {"cancel", 4, 84, 30, 0xFFA0A020},        {"account_link", 4, 70, 18, 0xFF8040C0},
        {"password_link", 4, 70, 18, 0xFF40A0C0}, {"remember", 2, 78, 16, 0xFFC08040},
        {"agreement", 2, 130, 16, 0xFF4080C0},    {"notice", 2, 14, 14, 0xFF804020},
        {"first_radio", 2, 72, 16, 0xFF208080},   {"second_radio", 2, 72, 16, 0xFF802080},
        {"password_frame", 9, 4, 4, 0xFF606060},  {"progress", 1, 192, 20, 0xFF30C0C0},
    };
    return parts;
}

// A linear search by name; an unknown name throws std::out_of_range carrying that name.
const SkinPart& LoginSkinPart(const std::string& animation) {
    for (const SkinPart& part : LoginSkinParts())
        if (animation == part.animation)
            return part;
    throw std::out_of_range(animation);
}

void WriteLoginSkin(const std::string& resources, const std::string& work,
                    const std::vector<std::string>& leaveOut) {
    // Both folders are created first, because PngBytes writes into work and the zip goes into
    // resources/skin.
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(resources + "/skin");
    testing_support::Members members;
    std::string description = "<skin name=\"login\">";
    for (const SkinPart& part : LoginSkinParts()) {
        if (std::find(leaveOut.begin(), leaveOut.end(), part.animation) != leaveOut.end())
            continue;
        std::string name = part.animation;
        // Frame i covers x from i*width; busy's 12 frames of 386 pixels make an atlas 4632 pixels
        // wide.
        auto atlas = PixelBuffer::Create(part.width * part.frames, part.height, 0);
        std::string frames = "<animation>";
        for (int i = 0; i < part.frames; ++i) {
            atlas->FillRect(PixelRect{i * part.width, 0, part.width, part.height}, Darker(part.colour, i));
            // Each rect is x,0,width,height inside the atlas, and the image name login.<name>_img
            // matches the image entry added to the description below.
            frames += "<frame image=\"login." + name + "_img\" rect=\"" + std::to_string(i * part.width) +
                      ",0," + std::to_string(part.width) + "," + std::to_string(part.height) + "\"/>";
        }
        frames += "</animation>";
        members.emplace_back("images/" + name + ".png", PngBytes(*atlas, work, name));
        members.emplace_back("anim/" + name + ".xml", frames);
        description += "<image name=\"" + name + "_img\" file=\"images/" + name + ".png\"/>";
        description += "<animation name=\"" + name + "\" file=\"anim/" + name + ".xml\"/>";
    }
    description += "</skin>";
    members.emplace_back("login.xml", description);
    AddNativeSkin(members, work, "balloon", {"up_left", "up_right", "down_left", "down_right"}, 90, 50,
                  0xFFFFFFF0);
    AddNativeSkin(members, work, "combo",
                  {"face_left", "face_middle", "face_right", "disabled", "arrow_1", "arrow_2",
                   "item_highlight", "item_icon", "delete_1", "delete_3"},
                  8, 22, 0xFFF8F8F8);
    // The archive is written last, after every member has been collected.
    testing_support::MakeZip(work + "/stage", resources + "/skin/login.zip", members);
}

} // namespace postern::testing
