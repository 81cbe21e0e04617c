#pragma once
// A folder of its own for runs of postern-launcher from the build tree: the launcher, the library
// (its log goes beside it), the resource folder (history, server list, a link to the built skin) and
// the user's folders, so that what a run writes can be searched as a whole.
#include "common/TempDir.h"

#include <string>
#include <vector>

namespace testing_support {

class LauncherFolder {
public:
    LauncherFolder();

    // The server list names one server on 127.0.0.1 at that port.
    void ServeFrom(unsigned port) const { ServeFrom(std::vector<unsigned>{port}); }
    // One loopback server per port, with ids 0, 1, ... in this order.
    void ServeFrom(const std::vector<unsigned>& ports) const;

    std::string Launcher() const { return dir_ / "bin/postern-launcher"; }
    std::string Library() const { return dir_ / "lib/libpostern.so.1"; }
    std::string Resources() const { return dir_ / "res"; }

    // "env -i ..." for a shell command line: nothing of the caller's environment but the pinned code
    // page, the session bus (the keyring) and, with withDisplay, the X display and its authority.
    std::string Environment(bool withDisplay = false) const;

    // Every line the library logged in this folder.
    std::string Log() const;

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

} // namespace testing_support
