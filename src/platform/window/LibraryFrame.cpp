#include "platform/window/LibraryFrame.h"

#include <deque>
#include <utility>

namespace postern::platform {

namespace {

thread_local int depth = 0;
thread_local std::deque<std::function<void()>> deferred;

} // namespace

LibraryFrame::LibraryFrame() {
    ++depth;
}

LibraryFrame::~LibraryFrame() {
    // Still counted while the actions run: what they destroy in turn is deferred into this pass
    // instead of running inside them.
    if (depth == 1) {
        while (!deferred.empty()) {
            std::function<void()> action = std::move(deferred.front());
            deferred.pop_front();
            action();
        }
    }
    --depth;
}

int LibraryFrame::Depth() {
    return depth;
}

void DeferToOutermostFrame(std::function<void()> action) {
    if (!action)
        return;
    LibraryFrame frame;
    deferred.push_back(std::move(action));
}

} // namespace postern::platform
