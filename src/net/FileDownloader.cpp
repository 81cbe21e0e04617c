#include "net/FileDownloader.h"

#include "net/HttpRequest.h"
#include "platform/os/FileSystem.h"
#include "res/Paths.h"
#include "support/Logger.h"

#include <new>

namespace postern {

void FileDownloader::Download(const char* url) {
    if (!request) {
        request = new (std::nothrow) HttpRequest;
        if (!request)
            return;
    }
    request->Start(url ? std::string(url) : std::string(), this);
}

void FileDownloader::OnHttpResult(HttpRequest* /*request*/, int status, const std::string& body) {
    if (status != HttpOk)
        return;
    const char* path = ResolveAgainstBase(FileName);
    if (!path)
        return;
    // Replaced in one step: a failed or interrupted write leaves the previous document as it was.
    if (!platform::WriteFileAtomically(path, body, 0644))
        LogMessage(Trace, "downloaded document not stored in %s", path);
}

} // namespace postern
