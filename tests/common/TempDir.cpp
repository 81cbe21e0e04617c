/*
 * Creates and removes per-test folders, and offers whole-file reads and writes plus shell command
 * helpers. RunCommand runs a line through popen and collects its standard output. RunTool builds
 * such a line: it changes into a TempDir and sends standard error to a file there, which it reads
 * back afterwards.
 */
#include "common/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "postern-test-XXXXXX").string();
    // mkdtemp writes the unique name into the string's own buffer, so pattern becomes the path of
    // the created folder.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

int RunCommand(const std::string& commandLine, std::string* output) {
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe)
        return -1;
    char chunk[4096];
    size_t n;
    // Draining the pipe even when output is null keeps the command from blocking on a full pipe
    // while pclose waits for it.
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        if (output)
            output->append(chunk, n);
    int status = pclose(pipe);
    // A command ended by a signal also gives -1.
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

ToolRun RunTool(const TempDir& dir, const std::string& program, const std::string& arguments,
                const std::string& prefix) {
    ToolRun run;
    std::string err = dir / "stderr";
    // The folder, program and error file are wrapped in single quotes; arguments and prefix go in
    // exactly as given.
    run.status = RunCommand("cd '" + dir.Path() + "' && " + prefix + " '" + program + "' " + arguments +
                                " 2>'" + err + "'",
                            &run.out);
    run.err = ReadFile(err);
    return run;
}

bool HaveProgram(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

} // namespace testing_support
