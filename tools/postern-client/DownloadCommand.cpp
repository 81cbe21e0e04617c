// postern-client download URL [--base DIR] [--timeout SECONDS]
// Fetches the document the login window downloads after a login and stores it where the library
// would, then prints the transfer status and the stored path.
#include "Commands.h"

#include "net/FileDownloader.h"
#include "net/HttpRequest.h"
#include "platform/os/Clock.h"
#include "platform/window/Window.h"
#include "res/Paths.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace postern::client {

namespace {

constexpr unsigned DefaultTimeoutSeconds = 60;

// Remembers the status that the downloader acts on.
class ReportingDownloader : public FileDownloader {
public:
    void OnHttpResult(HttpRequest* request, int status, const std::string& body) override {
        FileDownloader::OnHttpResult(request, status, body);
        result = status;
    }
    int result = -1;
};

int DownloadUsage() {
    std::fprintf(stderr, "usage: postern-client download URL [--base DIR] [--timeout SECONDS]\n");
    return 2;
}

} // namespace

int RunDownload(int argc, char** argv) {
    const char* url = nullptr;
    std::string base;
    unsigned timeoutSeconds = DefaultTimeoutSeconds;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--base") == 0 && i + 1 < argc) {
            base = argv[++i];
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            char* end = nullptr;
            unsigned long value = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || value == 0 || value > 86400)
                return DownloadUsage();
            timeoutSeconds = static_cast<unsigned>(value);
        } else if (!url && argv[i][0] != '-') {
            url = argv[i];
        } else {
            return DownloadUsage();
        }
    }
    if (!url)
        return DownloadUsage();

    // The base folder: the one given, else the current folder, always as an absolute path.
    char absolute[PATH_MAX];
    if (base.empty()) {
        if (!getcwd(absolute, sizeof absolute)) {
            std::perror("postern-client: current folder");
            return 2;
        }
    } else if (!realpath(base.c_str(), absolute)) {
        std::fprintf(stderr, "postern-client: no such folder: %s\n", base.c_str());
        return 2;
    }
    if (!SetBaseDirectory(absolute)) {
        std::fprintf(stderr, "postern-client: cannot use %s as the base folder\n", absolute);
        return 2;
    }

    ReportingDownloader downloader;
    downloader.Download(url);
    if (!downloader.Request() || !downloader.Request()->IsBusy()) {
        std::fprintf(stderr, "postern-client: the download could not be started\n");
        return 2;
    }
    uint64_t deadline = platform::GetTickCount64() + uint64_t{timeoutSeconds} * 1000;
    while (downloader.result < 0) {
        uint64_t now = platform::GetTickCount64();
        if (now >= deadline) {
            // The transfer itself has no time limit; the worker is abandoned with the process.
            std::fprintf(stderr, "postern-client: no result within %u seconds\n", timeoutSeconds);
            return 3;
        }
        platform::WaitMessage(static_cast<uint32_t>(deadline - now));
        platform::Msg msg;
        while (platform::PeekMessage(&msg, platform::WindowHandle::None, 0, 0, platform::PM_REMOVE)) {
            platform::TranslateMessage(msg);
            platform::DispatchMessage(msg);
        }
    }
    std::printf("status: %s (%d)\n", HttpStatusName(downloader.result), downloader.result);
    if (downloader.result == HttpOk)
        std::printf("stored: %s\n", ResolveAgainstBase(FileDownloader::FileName));
    return downloader.result == HttpOk ? 0 : 1;
}

} // namespace postern::client
