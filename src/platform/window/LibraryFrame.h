#pragma once
// A call into the library's code from outside it: a window procedure the window layer runs, a host's
// call of an entry point, a plug-in's answer. Whatever is called out of such a frame (the host's
// window procedure, its callbacks, a plug-in) may close the window, release the controller or stop
// the library while the library's code is still on the stack beneath it; destroying then would pull
// the window, its widgets or a plug-in module from under that code. So destruction asked for while
// a frame is open waits until the outermost frame returns, and runs there, in the order it was asked.
//
// For the user-interface thread; each thread counts its own frames.
#include <functional>

namespace postern::platform {

class LibraryFrame {
public:
    LibraryFrame();
    // The outermost frame runs what was deferred, before it counts itself out.
    ~LibraryFrame();
    LibraryFrame(const LibraryFrame&) = delete;
    LibraryFrame& operator=(const LibraryFrame&) = delete;

    // Frames open on this thread.
    static int Depth();
};

// Runs the action at once when no frame is open on this thread, else when the outermost frame
// returns. An action deferred while deferred actions run joins the same pass.
void DeferToOutermostFrame(std::function<void()> action);

} // namespace postern::platform
