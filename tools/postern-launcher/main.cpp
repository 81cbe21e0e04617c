// postern-launcher: a host program for the login library. It loads libpostern with dlopen, opens the
// login window and writes one JSON line per event on standard output. docs/host.md describes the
// options, the script steps, the events and the exit codes.
#include "JsonLines.h"
#include "Launcher.h"
#include "LauncherScript.h"
#include "PosternLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace postern::launcher;

// Writes the problem, if there is one, and then the usage text to standard error; --help reaches
// here with no problem and still exits with ExitWrongUse.
int Usage(const char* problem) {
    if (problem != nullptr)
        std::fprintf(stderr, "postern-launcher: %s\n", problem);
    std::fprintf(stderr,
                 "usage: postern-launcher [--platform headless|gtk] [--resources DIR] [--title TEXT]\n"
                 "                        [--library PATH] [--screenshot PATH] [--script FILE]\n"
                 "                        [--auto-login] [--close-on-completed] [--banner-url ADDRESS]\n"
                 "exit codes: 0 ok, 1 runtime failure, 2 wrong use, 3 a script step failed or timed out\n");
    return ExitWrongUse;
}

// An empty platform means "choose automatically", and an empty scriptPath means no script is run.
struct CommandLine {
    LaunchOptions launch;
    std::string platform;
    std::string library;
    std::string scriptPath;
};

// Chooses the display: the one asked for, else gtk when there is an X display and the library has
// it, else headless. False (with the reason printed) when the one asked for cannot be used.
bool ChooseDisplay(const PosternLibrary& library, const std::string& asked) {
    if (!asked.empty()) {
        // A nonzero result from setPlatform counts as success; on failure, hasPlatform tells apart
        // a display built into the library that cannot start from one the library does not
        // contain.
        if (library.setPlatform(asked.c_str()) != 0)
            return true;
        std::fprintf(stderr, "postern-launcher: the %s display is %s\n", asked.c_str(),
                     library.hasPlatform(asked.c_str()) ? "not available" : "not built into the library");
        return false;
    }
    const char* display = std::getenv("DISPLAY");
    // Only a DISPLAY variable that is both set and non-empty counts as an X display.
    bool x = display != nullptr && *display != '\0';
    if (x && library.hasPlatform("gtk") && library.setPlatform("gtk") != 0)
        return true;
    if (library.setPlatform("headless") != 0)
        return true;
    std::fprintf(stderr, "postern-launcher: no display can be used\n");
    return false;
}

} // namespace

int main(int argc, char** argv) {
    CommandLine command;
    // The defaults are filled in before parsing, so --resources and --library replace them.
    command.launch.resources = DefaultResourceFolder();
    command.library = DefaultLibraryPath();
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h")
            return Usage(nullptr);
        if (option == "--auto-login") {
            command.launch.autoLogin = true;
            continue;
        }
        if (option == "--close-on-completed") {
            command.launch.closeOnCompleted = true;
            continue;
        }
        // Every option other than the two flags above takes the next argument as its value, even
        // when that argument starts with "--": "--title --auto-login" sets the title to
        // "--auto-login".
        if (i + 1 >= argc)
            return Usage(("missing value after " + option).c_str());
        std::string value = argv[++i];
        if (option == "--platform") {
            if (value != "headless" && value != "gtk")
                return Usage("--platform takes headless or gtk");
            command.platform = value;
        } else if (option == "--resources") {
            command.launch.resources = value;
        } else if (option == "--title") {
            command.launch.title = value;
        } else if (option == "--library") {
            command.library = value;
        } else if (option == "--screenshot") {
            command.launch.screenshot = value;
        } else if (option == "--script") {
            command.scriptPath = value;
        } else if (option == "--banner-url") {
            command.launch.bannerUrl = value;
        } else {
            return Usage(("unknown option " + option).c_str());
        }
    }

    if (!command.scriptPath.empty()) {
        // Binary mode keeps any "\r" at line ends; ParseScript removes those itself.
        std::ifstream file(command.scriptPath, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "postern-launcher: cannot read %s\n", command.scriptPath.c_str());
            return ExitWrongUse;
        }
        std::ostringstream text;
        text << file.rdbuf();
        std::string error;
        // The script is checked before the library is loaded, so a malformed script exits with 2
        // without any window being opened.
        if (!ParseScript(text.str(), command.launch.script, error)) {
            std::fprintf(stderr, "postern-launcher: %s:%s\n", command.scriptPath.c_str(), error.c_str());
            return ExitWrongUse;
        }
        // hasScript is set even when the file holds only blank or '#' lines and yields no steps.
        command.launch.hasScript = true;
    }

    PosternLibrary library;
    std::string error;
    if (!library.Load(command.library, error)) {
        std::fprintf(stderr, "postern-launcher: %s\n", error.c_str());
        return ExitRuntimeFailure;
    }
    // The display is chosen before startLibrary runs, and a failure here exits with 1.
    if (!ChooseDisplay(library, command.platform))
        return ExitRuntimeFailure;
    if (library.startLibrary() == 0) {
        std::fprintf(stderr, "postern-launcher: the library did not start\n");
        return ExitRuntimeFailure;
    }

    // Each text the JSON writer converts is passed through the library's conversion to UTF-8; the
    // lambda refers to library, which is declared earlier and so outlives out.
    postern::tools::JsonLines out(
        stdout, [&library](std::string_view text) { return library.ToUtf8(std::string(text).c_str()); });
    int exitCode;
    {
        Launcher launcher(library, out);
        // The sink is cleared before the block ends, so the library no longer points at the
        // launcher when the launcher is destroyed.
        library.setHostSink(&launcher);
        exitCode = launcher.Run(command.launch);
        library.setHostSink(nullptr);
    }
    // stopLibrary runs once, after the launcher is gone, whatever exit code Run returned.
    library.stopLibrary();
    return exitCode;
}
