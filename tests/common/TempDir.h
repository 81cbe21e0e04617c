#pragma once
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary directory, removed with everything in it on
// destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path of a name inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole-file helpers for fixtures.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Runs a command line through /bin/sh and returns its exit status (-1 when it could not run).
// For driving outside tools (zip, convert, setpriv) from tests; never with outside input.
int RunCommand(const std::string& commandLine, std::string* output = nullptr);

// What a program printed, and its exit status.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs a program (its path) with the arguments (already quoted as needed) from the folder, after the
// prefix (environment settings such as "NAME=value" or "env -u NAME"); its standard error is kept in
// the folder's file "stderr".
ToolRun RunTool(const TempDir& dir, const std::string& program, const std::string& arguments,
                const std::string& prefix = "");

// True when an outside program can be found on the PATH.
bool HaveProgram(const std::string& name);

} // namespace testing_support
