#pragma once
// Opening a web address in the user's browser through the desktop's opener (xdg-open).
#include <string_view>

namespace postern::platform {

// Starts the opener with the address as its one argument (no shell between, so nothing in the address
// is interpreted); does not wait for it. Only http:// and https:// addresses without control
// characters are opened. False when the address is refused or the opener cannot be started.
bool OpenWebAddress(std::string_view address);

// Whether OpenWebAddress would accept the address.
bool IsOpenableWebAddress(std::string_view address);

} // namespace postern::platform
