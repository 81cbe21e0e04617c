#pragma once
#include "support/SupportStartup.h"

namespace postern {

// The resource layer's part of support start-up and shutdown: the module context and the packages.
// StartSupport takes it as its resources argument.
SupportResources& ResourceSupport();

} // namespace postern
