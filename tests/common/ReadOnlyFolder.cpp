#include "common/ReadOnlyFolder.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace testing_support {

namespace {

// The first call gives the calling thread its own mount namespace, with every mount private so that
// no mount made in it propagates back to the machine's.
bool EnterPrivateMountNamespace(std::string& problem) {
    thread_local bool entered = false;
    if (entered)
        return true;
    if (unshare(CLONE_NEWNS) != 0) {
        problem = std::string("unshare: ") + std::strerror(errno);
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        problem = std::string("making mounts private: ") + std::strerror(errno);
        return false;
    }
    entered = true;
    return true;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const std::string& folder) : folder_(folder) {
    if (!EnterPrivateMountNamespace(problem_))
        return;
    if (mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        problem_ = "bind mount: " + std::string(std::strerror(errno));
        return;
    }
    if (mount(nullptr, folder_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        problem_ = "read-only remount: " + std::string(std::strerror(errno));
        umount2(folder_.c_str(), MNT_DETACH);
        return;
    }
    active_ = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (active_)
        umount2(folder_.c_str(), MNT_DETACH);
}

} // namespace testing_support
