#pragma once
#include "net/HttpListener.h"

namespace postern {

// Downloads one document and stores it in a fixed file resolved against the base directory. The file
// is replaced atomically, and only for a transfer that succeeded, so readers never see half a document.
class FileDownloader : public HttpListener {
public:
    // The name of the stored document (resolved with ResolveAgainstBase when the result arrives).
    static constexpr const char* FileName = "notice.dat";

    FileDownloader() = default;
    // A downloader destroyed while its transfer runs drops the result; its request then stays busy
    // (and allocated) for the rest of the process, as the worker still writes into it.
    ~FileDownloader() override = default;

    // Starts a download; a second one while the first runs is refused and lost.
    void Download(const char* url);
    void OnHttpResult(HttpRequest* request, int status, const std::string& body) override;

    HttpRequest* Request() const { return request; }

private:
    HttpRequest* request = nullptr; // created on first use, kept for the process
};

} // namespace postern
