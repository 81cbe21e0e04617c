#pragma once
// The session layer's own loaded copy of the transport module, separate from the probe side's.
#include "net/CompanionModule.h"

namespace postern {

CompanionModule& SessionCompanionModule();

} // namespace postern
