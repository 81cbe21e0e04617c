/*
 * Gives the session layer one lazily built, process-wide CompanionModule.
 */
#include "session/SessionCompanion.h"

namespace postern {

CompanionModule& SessionCompanionModule() {
    static CompanionModule module;
    return module;
}

} // namespace postern
