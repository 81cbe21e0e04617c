/*
 * Loads libpostern at run time and fills a table of function pointers from it by symbol name, so
 * the launcher calls into the library only through those pointers. Load must succeed before any
 * pointer or the text conversions are used. The file also builds the default library and resource
 * paths from the running executable's own folder. ToUtf8 and FromUtf8 both go through one helper
 * that sizes its buffer by first asking the library how long the converted text will be.
 */
#include "PosternLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace postern::launcher {

namespace {

constexpr const char* LibraryFileName = "libpostern.so.1";

// Reads the /proc/self/exe link to find the running program, so the result does not depend on the
// current folder or argv[0]; if the link cannot be read, or holds no slash, the folder is "." and
// the paths built from it are relative to the current folder.
std::string ExecutableFolder() {
    char path[PATH_MAX];
    // readlink does not add a terminating null, which is why the length it returns is passed to
    // the string constructor explicitly.
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string executable(path, static_cast<size_t>(length));
    size_t slash = executable.rfind('/');
    return slash == std::string::npos ? "." : executable.substr(0, slash);
}

template <typename Function>
bool Resolve(void* module, const char* name, Function& function, std::string& error) {
    // Only the first missing name is written to error, because later misses find error already
    // filled; Load clears error before resolving so that this check works.
    function = reinterpret_cast<Function>(::dlsym(module, name));
    if (function == nullptr && error.empty())
        error = std::string("the library lacks ") + name;
    return function != nullptr;
}

std::string Convert(HostTextConvertFunction convert, const char* text) {
    if (text == nullptr)
        return {};
    // A call with no buffer and size 0 is used to learn the converted length; zero or a negative
    // result gives an empty string.
    std::int32_t needed = convert(text, nullptr, 0);
    if (needed <= 0)
        return {};
    // The buffer is one byte larger than the reported length, so the terminator fits, and the
    // string is then cut to exactly `needed` bytes.
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    convert(text, buffer.data(), static_cast<std::int32_t>(buffer.size()));
    return std::string(buffer.data(), static_cast<size_t>(needed));
}

} // namespace

std::string DefaultLibraryPath() {
    return ExecutableFolder() + "/../lib/" + LibraryFileName;
}

std::string DefaultResourceFolder() {
    return ExecutableFolder() + "/../share/postern";
}

bool PosternLibrary::Load(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved symbols of the library fail here rather than at a later call;
    // RTLD_LOCAL keeps its symbols from resolving libraries loaded later.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : "cannot load " + path;
        return false;
    }
    error.clear();
    // `&=` evaluates every Resolve even after a miss, so each pointer is set (null when absent);
    // if both SetHostSink and PosternHostClick are absent, error names SetHostSink and Load
    // returns false.
    bool all = true;
    all &= Resolve(module, "StartLibrary", startLibrary, error);
    all &= Resolve(module, "StopLibrary", stopLibrary, error);
    all &= Resolve(module, "CreateLoginController", createLoginController, error);
    all &= Resolve(module, "SetHostSink", setHostSink, error);
    all &= Resolve(module, "PosternHostSetPlatform", setPlatform, error);
    all &= Resolve(module, "PosternHostPlatform", platform, error);
    all &= Resolve(module, "PosternHostHasPlatform", hasPlatform, error);
    all &= Resolve(module, "PosternHostCreateWindow", createWindow, error);
    all &= Resolve(module, "PosternHostDestroyWindow", destroyWindow, error);
    all &= Resolve(module, "PosternHostDefaultProc", defaultProc, error);
    all &= Resolve(module, "PosternHostGetMessage", getMessage, error);
    all &= Resolve(module, "PosternHostDispatchMessage", dispatchMessage, error);
    all &= Resolve(module, "PosternHostPostQuit", postQuit, error);
    all &= Resolve(module, "PosternHostSaveWindowPicture", saveWindowPicture, error);
    all &= Resolve(module, "PosternHostSaveScreenPicture", saveScreenPicture, error);
    all &= Resolve(module, "PosternHostFramesDrawn", framesDrawn, error);
    all &= Resolve(module, "PosternHostClick", click, error);
    all &= Resolve(module, "PosternHostTypeText", typeText, error);
    all &= Resolve(module, "PosternHostPressKey", pressKey, error);
    all &= Resolve(module, "PosternHostSetStatusListener", setStatusListener, error);
    all &= Resolve(module, "PosternHostTextToUtf8", textToUtf8, error);
    all &= Resolve(module, "PosternHostTextFromUtf8", textFromUtf8, error);
    return all;
}

std::string PosternLibrary::ToUtf8(const char* codePageText) const {
    return Convert(textToUtf8, codePageText);
}

std::string PosternLibrary::FromUtf8(const std::string& utf8) const {
    return Convert(textFromUtf8, utf8.c_str());
}

} // namespace postern::launcher
