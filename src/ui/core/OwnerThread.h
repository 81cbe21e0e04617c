#pragma once
#include "res/OwnerThread.h"

namespace postern {

// Widgets belong to the user-interface thread.
inline void CheckUiThread() {
    UiThread().Check("A widget");
}

} // namespace postern
