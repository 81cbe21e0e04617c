#pragma once
// What the programs that run a real web view on a virtual X server share: the GTK display installed
// once (with private user folders for WebKit), a message pump that waits for a condition, and the
// screen's pixels.
#include "common/TempDir.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/os/Clock.h"
#include "platform/window/DisplayBackend.h"
#include "ui/core/HostFixture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace postern::testing {

constexpr uint64_t PatienceMs = 60000; // a cap for a loaded machine; nothing waits for it to pass

// The private home folder the programs run with (set by HaveDisplay).
inline const testing_support::TempDir& TestHome() {
    static testing_support::TempDir home;
    return home;
}

// False without an X display: the caller skips.
inline bool HaveDisplay() {
    static const bool have = [] {
        // WebKit keeps caches and storage under the user's folders: private ones for the test, with a
        // download folder of their own.
        const testing_support::TempDir& home = TestHome();
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        mkdir((home / "config").c_str(), 0700);
        mkdir((home / "downloads").c_str(), 0700);
        if (FILE* dirs = std::fopen((home / "config/user-dirs.dirs").c_str(), "w")) {
            std::fprintf(dirs, "XDG_DOWNLOAD_DIR=\"%s\"\n", (home / "downloads").c_str());
            std::fclose(dirs);
        }
        std::unique_ptr<platform::DisplayBackend> backend = platform::gtk::CreateGtkBackend();
        return backend && platform::SetDisplayBackend(std::move(backend));
    }();
    return have;
}

// Handles messages until done() holds or the cap has passed; the periodic wake only re-checks what
// the X server shows, it orders nothing.
inline bool Pump(const std::function<bool()>& done, uint64_t capMs = PatienceMs) {
    uint64_t start = platform::GetTickCount64();
    for (;;) {
        PumpMessages();
        if (done())
            return true;
        if (platform::GetTickCount64() - start >= capMs)
            return false;
        platform::WaitMessage(25);
    }
}

inline uint32_t ScreenPixel(int x, int y) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!platform::GetDisplayBackend().CaptureScreen(pixels, w, h) || x >= w || y >= h)
        return 0;
    return pixels[static_cast<size_t>(y) * w + x] | 0xFF000000u;
}

} // namespace postern::testing
