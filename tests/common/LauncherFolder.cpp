/*
 * Builds a throwaway launcher install inside a temporary folder and gives tests what they need to
 * run it there. The constructor copies the built launcher and its libraries from the build tree
 * and links the skin. ServeFrom then writes the server list into res. Environment builds a shell
 * prefix that points HOME and the XDG folders into the same folder, and Log gathers the .log files
 * from lib after a run.
 */
#include "common/LauncherFolder.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace testing_support {

LauncherFolder::LauncherFolder() {
    const std::string build = POSTERN_BINARY_DIR;
    for (const char* folder : {"bin", "lib", "res", "config", "state", "data"})
        fs::create_directories(dir_ / folder);
    fs::copy_file(build + "/bin/postern-launcher", dir_ / "bin/postern-launcher");
    // Only entries whose names begin with libpostern are copied, so other libraries in the build's
    // lib stay behind; copy_symlinks keeps versioned links as links rather than as second copies
    // of the file.
    for (const fs::directory_entry& entry : fs::directory_iterator(build + "/lib"))
        if (entry.path().filename().string().starts_with("libpostern"))
            fs::copy(entry.path(), dir_ / ("lib/" + entry.path().filename().string()),
                     fs::copy_options::copy_symlinks);
    // The library's private toolkit (and its plug-in folder) sit in lib/postern beside it.
    fs::copy(build + "/lib/postern", dir_ / "lib/postern",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The skin is linked rather than copied, so a run reads the files of the build tree itself.
    fs::create_directory_symlink(build + "/share/postern/skin", dir_ / "res/skin");
}

void LauncherFolder::ServeFrom(const std::vector<unsigned>& ports) const {
    std::string servers;
    // Ids follow the vector's order: ports {8001, 8002} give server 0 at 8001 and server 1 at
    // 8002.
    for (size_t id = 0; id < ports.size(); ++id)
        servers += "<server id=\"" + std::to_string(id) + "\" name=\"Server " + std::to_string(id) +
                   "\" host=\"127.0.0.1\" port=\"" + std::to_string(ports[id]) + "\"/>";
    WriteFile(dir_ / "res/serverlist.xml", "<serverlist><servers>" + servers + "</servers></serverlist>\n");
}

std::string LauncherFolder::Environment(bool withDisplay) const {
    // env -i starts from an empty environment, so only what is appended here reaches the launcher.
    std::string environment = "env -i PATH=/usr/bin:/bin HOME=" + dir_.Path() +
                              " XDG_CONFIG_HOME=" + (dir_ / "config") +
                              " XDG_STATE_HOME=" + (dir_ / "state") + " XDG_DATA_HOME=" + (dir_ / "data");
    // The code page the test program pinned (common/TestEnvironment.h) goes along: without it the
    // launcher would take the page of an empty locale.
    std::vector<const char*> passed = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "POSTERN_CODEPAGE"};
    if (withDisplay)
        passed.insert(passed.end(), {"DISPLAY", "XAUTHORITY"});
    // Variables the caller has not set are skipped rather than passed empty; each value is wrapped
    // in single quotes for the shell.
    for (const char* name : passed)
        if (const char* value = std::getenv(name))
            environment += std::string(" ") + name + "='" + value + "'";
    return environment;
}

std::string LauncherFolder::Log() const {
    std::string all;
    // Only the top level of lib is searched, not lib/postern.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_ / "lib"))
        if (entry.path().extension() == ".log")
            all += ReadFile(entry.path().string());
    return all;
}

} // namespace testing_support
