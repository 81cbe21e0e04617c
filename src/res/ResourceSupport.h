#pragma once
#include "support/SupportStartup.h"

namespace postern {

// The resource layer's part of support start-up and shutdown: the module context and the packages.
// Hand it to SetSupportResources before StartSupport.
SupportResources& ResourceSupport();

} // namespace postern
