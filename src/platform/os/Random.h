#pragma once
// Bytes from the system's random source, for values another program must not be able to guess.
#include <cstddef>

namespace postern::platform {

// Fills the buffer; false (the buffer's contents then undefined) when the source cannot deliver.
bool FillRandom(void* buffer, size_t length);

} // namespace postern::platform
