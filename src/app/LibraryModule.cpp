// The library names itself to the toolkit as it is loaded: the toolkit's own file lies one folder
// down, and the library's folder is the one that holds the companion module and the plug-ins.
//
// The naming must come before every other initialiser of the library: some of them look for files
// beside the library as it loads (the session's copy of the companion module is loaded by one), and
// the order of initialisers across the library's files is the link order, which nothing fixes. A
// constructor with a priority runs before every initialiser without one in the same object.
#include "platform/os/Module.h"

namespace postern {

namespace {

void LibraryAnchor() {}

// 101 is the first priority left to programs (0 to 100 belong to the implementation).
__attribute__((constructor(101))) void NameLibraryModule() {
    platform::SetLibraryModule(platform::ModuleFromAddress(reinterpret_cast<const void*>(&LibraryAnchor)));
}

} // namespace

} // namespace postern
