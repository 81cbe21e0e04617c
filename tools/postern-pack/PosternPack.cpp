// postern-pack: lists the members of a zip package, or prints a resource exactly as the library would
// load it (disk first, then the packages, newest first), for skin authors checking their packages.
#include "res/PackFileSystem.h"
#include "res/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ExitFound = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr const char* PasswordVariable = "POSTERN_PACK_PASSWORD";

constexpr const char* UsageText =
    "usage: postern-pack list PACKAGE\n"
    "       postern-pack cat [--password PW] [--base DIR] [--disk-only] PACKAGE... -- NAME\n"
    "\n"
    "list  prints the member names of PACKAGE, one per line, in the package's order.\n"
    "cat   registers each PACKAGE in the order given (the last one is searched first), then writes\n"
    "      the resource NAME to standard output, read from disk under the base folder (DIR, or the\n"
    "      current folder) or else from the packages. The password for encrypted members comes from\n"
    "      --password or, better, from the environment variable POSTERN_PACK_PASSWORD.\n"
    "exit status: 0 found, 1 not found or unreadable, 2 bad usage\n";

int Usage(const char* problem) {
    if (problem)
        std::fprintf(stderr, "postern-pack: %s\n", problem);
    std::fputs(UsageText, stderr);
    return ExitUsage;
}

// argc must be exactly 3: the program, "list" and the package.
int List(int argc, char** argv) {
    if (argc != 3)
        return Usage("list takes one package");
    bool ok = postern::ListPackageMembers(argv[2], [](const postern::PackMemberInfo& member) {
        // Names are written with fwrite and a length taken by strlen, one per line, in the order
        // the listing callback delivers them.
        std::fwrite(member.name, 1, std::strlen(member.name), stdout);
        std::fputc('\n', stdout);
    });
    // The flush result is checked before the listing result, so when both go wrong the write
    // failure is the one reported.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "postern-pack: cannot write the list: %s\n", std::strerror(errno));
        return ExitFailed;
    }
    if (!ok) {
        std::fprintf(stderr, "postern-pack: %s is not a readable zip package\n", argv[2]);
        return ExitFailed;
    }
    return ExitFound;
}

// SetBaseDirectory takes absolute folders only; a relative one on the command line means the
// current folder's.
std::string AbsoluteFolder(const char* folder) {
    // A folder starting with '/' is already absolute; if getcwd fails, the relative folder is
    // returned unchanged. "skins" run from /work becomes "/work/skins".
    if (folder[0] == '/')
        return folder;
    std::vector<char> cwd(4096);
    if (!getcwd(cwd.data(), cwd.size()))
        return folder;
    return std::string(cwd.data()) + "/" + folder;
}

int Cat(int argc, char** argv) {
    std::string password;
    bool havePassword = false;
    const char* base = nullptr;
    bool diskOnly = false;
    std::vector<const char*> packages;
    const char* name = nullptr;
    // Arguments after "cat" are read in order until "--"; all other arguments that are not options
    // count as packages.
    int i = 2;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            // NAME must be the last argument: for "prog cat a.zip -- img.png", argc is 5, "--" is
            // at 3, and 3 + 2 equals 5.
            if (i + 2 != argc)
                return Usage("exactly one NAME follows --");
            name = argv[i + 1];
            break;
        }
        if (std::strcmp(arg, "--password") == 0 || std::strcmp(arg, "--base") == 0) {
            if (i + 1 >= argc)
                return Usage("an option lacks its value");
            // Only --password and --base reach here, so their third character is enough to tell
            // them apart.
            if (arg[2] == 'p') {
                password = argv[++i];
                havePassword = true;
                // Shortens the time the password shows in the process list.
                explicit_bzero(argv[i], std::strlen(argv[i]));
            } else {
                base = argv[++i];
            }
        } else if (std::strcmp(arg, "--disk-only") == 0) {
            diskOnly = true;
        } else if (arg[0] == '-' && arg[1] == '-') {
            return Usage("unknown option");
        } else {
            packages.push_back(arg);
        }
    }
    // The loop also ends without "--", leaving name null; an empty NAME is refused in the same
    // way.
    if (!name || !*name)
        return Usage("cat needs -- NAME");
    // A password given with --password takes priority; the environment variable is read only when
    // that option is absent.
    if (!havePassword) {
        if (const char* fromEnvironment = std::getenv(PasswordVariable))
            password = fromEnvironment;
    }

    for (const char* package : packages) {
        // Packages are registered in the order given, and the first one that fails ends the
        // command with its recorded reason.
        if (!postern::AddPackage(package, password.c_str(), false)) {
            std::fprintf(stderr, "postern-pack: %s\n", postern::GetLastPackFailure());
            return ExitFailed;
        }
    }
    // The base folder is set after the packages are registered; a relative --base is made absolute
    // first.
    if (base && !postern::SetBaseDirectory(AbsoluteFolder(base).c_str())) {
        std::fprintf(stderr, "postern-pack: %s is not a folder\n", base);
        return ExitFailed;
    }

    size_t size = 0;
    // Passing diskOnly tells LoadFile to read only from disk; the packages are removed right after
    // the load, before the result is checked or written, and the bytes stay held by data.
    postern::FileData data(postern::LoadFile(name, &size, diskOnly));
    postern::RemoveAllPackages();
    if (!data) {
        const char* reason = postern::GetLastPackFailure();
        // An empty recorded failure means no reason was given, so "not found" is printed in its
        // place.
        std::fprintf(stderr, "postern-pack: %s\n", *reason ? reason : "not found");
        return ExitFailed;
    }
    // Both a short write and a failed flush count as failures, and errno is used to describe the
    // cause.
    if (std::fwrite(data.get(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "postern-pack: cannot write %s: %s\n", name, std::strerror(errno));
        return ExitFailed;
    }
    return ExitFound;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage(nullptr);
    if (std::strcmp(argv[1], "list") == 0)
        return List(argc, argv);
    if (std::strcmp(argv[1], "cat") == 0)
        return Cat(argc, argv);
    // Help asked for on purpose goes to standard output with status 0, whereas the usage shown for
    // an error goes to standard error with status 2.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(UsageText, stdout);
        return ExitFound;
    }
    return Usage("unknown command");
}
