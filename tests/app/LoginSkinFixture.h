#pragma once
// A resource folder for the login window made by the test: skin/login.zip with the description, one
// image and one animation per widget (each frame a solid colour, so a capture shows exactly where a
// widget is), and the balloon and combo skin files packed under skin/.
#include <cstdint>
#include <string>
#include <vector>

namespace postern::testing {

struct SkinPart {
    const char* animation; // the name inside the group "login"
    int frames;
    int width; // of one frame
    int height;
    uint32_t colour; // of frame 0; later frames are darker
};

// Every animation the login window asks for, with the sizes the layout expects.
const std::vector<SkinPart>& LoginSkinParts();
const SkinPart& LoginSkinPart(const std::string& animation);

// Writes DIR/skin/login.zip (staged under work). Parts named in leaveOut are not written.
void WriteLoginSkin(const std::string& resources, const std::string& work,
                    const std::vector<std::string>& leaveOut = {});

} // namespace postern::testing
