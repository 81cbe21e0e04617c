#pragma once
// Writes the drawn skin: each picture as an 8-bit RGBA PNG, the animation files, the description of
// group "login", the two native skin files, all into a folder, and the same files packed into one zip
// whose bytes depend only on the pictures (fixed member order, fixed timestamps).
#include "Sheet.h"

#include <string>
#include <vector>

namespace postern::skindraw {

struct DrawnSkin {
    std::vector<FrameSheet> login;
    std::vector<SliceSheet> native; // packed under skin/
};

// Member names of the package, in the order they are written (the description first).
std::vector<std::string> PackageMembers(const DrawnSkin& skin);

// Writes every file of the skin into folder (created as needed), then packs them into package, which
// is replaced only once it is complete. error gets the reason of a failure.
bool WriteSkin(const DrawnSkin& skin, const std::string& folder, const std::string& package,
               std::string* error);

} // namespace postern::skindraw
