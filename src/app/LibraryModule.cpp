// The library names itself to the toolkit as it is loaded: the toolkit's own file lies one folder
// down, and the library's folder is the one that holds the companion module and the plug-ins.
#include "platform/os/Module.h"

namespace postern {

namespace {

void LibraryAnchor() {}

const bool named = [] {
    platform::SetLibraryModule(platform::ModuleFromAddress(reinterpret_cast<const void*>(&LibraryAnchor)));
    return true;
}();

} // namespace

} // namespace postern
