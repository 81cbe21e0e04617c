#pragma once
// Makes a folder read-only for the calling thread: a read-only bind mount of the folder onto itself,
// in a mount namespace of that thread alone (nothing outside the test process sees it). Root ignores
// permission bits, but a read-only file system refuses it too. Needs root; Active() says whether the
// mount was made, and the test skips otherwise. Code under test must touch the folder from the
// thread that made the mount.
#include <string>

namespace testing_support {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Active() const { return active_; }
    // Why the mount could not be made (empty when it was).
    const std::string& Problem() const { return problem_; }

private:
    std::string folder_;
    bool active_ = false;
    std::string problem_;
};

} // namespace testing_support
