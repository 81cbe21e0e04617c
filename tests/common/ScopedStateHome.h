#pragma once
// Points XDG_STATE_HOME (where files go when their usual folder is not writable) at a folder for
// the life of the object and restores the previous value afterwards.
#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

class ScopedStateHome {
public:
    explicit ScopedStateHome(const std::string& folder) {
        if (const char* value = std::getenv("XDG_STATE_HOME"))
            saved_ = value;
        setenv("XDG_STATE_HOME", folder.c_str(), 1);
    }
    ~ScopedStateHome() {
        if (saved_)
            setenv("XDG_STATE_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    ScopedStateHome(const ScopedStateHome&) = delete;
    ScopedStateHome& operator=(const ScopedStateHome&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace testing_support
